# The layers, bottom to top: one row per layer. A folder may include the folders of its own row
# and of every row above it, never one below. vehicles/ and dynamics/ are the one layer of two
# folders: the vehicle and its dynamics model call each other throughout. Where a lower folder
# must call up, it declares an interface that app/ installs. A new folder takes its row here
# before it holds any source; folders not yet created keep their place.
set(VELKOR_LAYER_ROWS
    "platform"
    "core"
    "physics"
    "render"
    "world"
    "input"
    "vehicles dynamics"
    "cameras"
    "session"
    "script"
    "animation"
    "characters"
    "traffic"
    "ai"
    "audio"
    "effects"
    "frontend"
    "app"
    "tests bench fuzz")
# Include roots that stand for a folder of the table: the kits' own include directories.
set(VELKOR_LAYER_ALIASES "kit=tests")
# Top-level folders that hold no game or test code.
set(VELKOR_LAYER_IGNORED cmake tools)
