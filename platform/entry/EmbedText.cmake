# Writes OUT: a source defining the char array NAME (in namespace platform) as the text of IN.
file(READ ${IN} text)
set(out "// Generated from ${IN}; do not edit.\nnamespace platform {\nextern const char ${NAME}[] = R\"text(${text})text\";\n}\n")
file(WRITE ${OUT}.tmp "${out}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
