/*
 * Draws the director's timeline strip into a target that records sprites, then checks their
 * places, colours and number. The fixture's replay holds a chase from 0 and a tripod from 900, and
 * lasts 1800 ticks. Each test changes the cursor, the clock or the list, clears the log if it
 * draws again, and sorts the sprites by texture. The last test hashes many strips to pin the
 * drawing down to the bit.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "cameras/kit/DirectorKit.h"

namespace {

// Accepts batches of exactly one sprite. On any other count ASSERT_EQ returns at once, so the test
// fails and nothing of that batch is recorded.
class SpriteLog : public SpriteBatchTarget {
public:
    void DrawSpriteBatch(const SpriteBatch& batch) override {
        ASSERT_EQ(batch.count, 1u);
        sprites.push_back({batch.texture, batch.sprites[0]});
    }
    struct Entry {
        uint32_t texture;
        Sprite sprite;
    };
    // Copies the matching entries in drawing order, so bars[0] is the first bar drawn and the
    // result stays usable after the log is cleared.
    std::vector<Entry> Of(uint32_t texture) const {
        std::vector<Entry> out;
        for (const Entry& e : sprites)
            if (e.texture == texture) out.push_back(e);
        return out;
    }
    std::vector<Entry> sprites;
};

// A texture word holds one number in its upper 16 bits and one in its lower 16. The boundary, for
// example, is 31 * 65536 + 14 = 2031630, which is the form a failure message prints.
constexpr uint32_t kBar = 44u << 16;
constexpr uint32_t kBoundary = (31u << 16) | 14u;
constexpr uint32_t kNowMark = (31u << 16) | 15u;
constexpr uint32_t kChaseIcon = (36u << 16) | 12u;
constexpr uint32_t kTripodIcon = (36u << 16) | 16u;

class DirectorTimelineTest : public testing::Test {
protected:
    DirectorTimelineTest() : rig(1800) {
        rig.Seed();
        rig.list->Put(KeyframeRecordType3(900, 1, 0, Vec4(0, 5, 0, 1), Vec4(0, 0, 1, 0), 1));
        rig.Start();
    }
    DirectorRig rig;
    SpriteLog log;
};

// The centre of a snapped icon's pixel column must lie on the 640-pixel grid.
bool OnPixelGrid(float left) {
    // Turns a position on the strip (0 to 1) into a pixel: 0.25 gives (0.1775 + 0.29) * 640 - 0.5
    // = 298.7. That is 0.3 off the grid, so an icon may not simply be placed at the exact tick
    // position.
    const float screen = (left * 0.71f + 0.29f) * 640.0f - 0.5f;
    return std::fabs(screen - std::round(screen)) < 2e-3f;
}

}  // namespace

TEST_F(DirectorTimelineTest, BarsRunFromStartToStartAtAQuarterForNow) {
    rig.timeline->Draw(&log);
    const auto bars = log.Of(kBar);
    // The chase runs from p(0) = 0.25 to p(900) = 0.75. The tripod would end at p(1800) = 1.25, so
    // 0.25 of its width is left after clipping.
    ASSERT_EQ(bars.size(), 2u);
    // p(t) = (t - now) / 120 / 15 + 0.25
    EXPECT_NEAR(bars[0].sprite.x, 0.25f, 1e-6f);
    EXPECT_NEAR(bars[0].sprite.width, 0.5f, 1e-6f);
    EXPECT_NEAR(bars[1].sprite.x, 0.75f, 1e-6f);
    EXPECT_NEAR(bars[1].sprite.width, 0.25f, 1e-6f);  // clipped at 1
    for (const auto& b : bars) {
        EXPECT_EQ(b.sprite.y, 0.5f);
        EXPECT_EQ(b.sprite.height, 0.248431f);
        EXPECT_EQ(b.sprite.red, 0.3f);
        EXPECT_EQ(b.sprite.alpha, 0.5f);
    }
    EXPECT_EQ(log.Of(kChaseIcon).size(), 1u);
    EXPECT_EQ(log.Of(kTripodIcon).size(), 1u);
    EXPECT_EQ(log.Of(kBoundary).size(), 1u);
    ASSERT_EQ(log.Of(kNowMark).size(), 1u);
    for (const auto& e : log.sprites) {
        // Bars keep their exact tick positions. Icons, the boundary and the now mark are moved to
        // whole pixels.
        if (e.texture == kBar) continue;
        EXPECT_TRUE(OnPixelGrid(e.sprite.x)) << e.texture << " at " << e.sprite.x;
    }
    const Sprite now = log.Of(kNowMark)[0].sprite;
    EXPECT_NEAR(now.width, 16.0f / 640.0f / 0.71f, 1e-6f);
    // Snapping may move the mark, so its centre gets a tolerance of one pixel: 1 / 640 / 0.71,
    // about 0.0022 of the strip.
    EXPECT_NEAR(now.x + now.width / 2, 0.25f, 1.0f / 640.0f / 0.71f);
    EXPECT_NEAR(now.y + now.height / 2, 0.5f, 1.0f / 480.0f / 0.13333f);
}

TEST_F(DirectorTimelineTest, CutSceneMarkersAreRedWithoutIcon) {
    rig.list->Put(KeyframeRecordCutMarker(300));
    rig.timeline->Draw(&log);
    const auto bars = log.Of(kBar);
    // The marker at 300 cuts the chase short, so the order is chase, marker, tripod and bars[1] is
    // the marker.
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(bars[1].sprite.red, 0.7f);
    EXPECT_EQ(bars[1].sprite.green, 0.0f);
    EXPECT_EQ(bars[1].sprite.blue, 0.0f);
    EXPECT_EQ(bars[1].sprite.alpha, 0.5f);
    EXPECT_EQ(log.sprites.size(), 3u + 2u + 2u + 1u);  // bars, two icons, two boundaries, now
}

TEST_F(DirectorTimelineTest, TheStripScrollsToKeepTheCursorInSight) {
    struct Case {
        int32_t cursor;
        float nowAt;  // where now lands
    };
    // p(cursor) below 0.1 or above 0.9 shifts everything by the excess.
    const Case cases[] = {{0, 0.25f}, {1170, 0.25f}, {1440, 0.1f}, {1800, -0.1f}, {-600, 0.433333f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cursor);
        rig.timeline->SetCursor(c.cursor);
        log.sprites.clear();
        rig.timeline->Draw(&log);
        // Cursor 1170 sits at 0.9 exactly and shifts nothing. Cursor 1440 sits at 1.05, so now
        // moves left by 0.15 to 0.1. Cursor -600 sits at -0.0833, so now moves right by 0.1833 to
        // 0.4333.
        EXPECT_NEAR(rig.timeline->Position(0), c.nowAt, 1e-5f);
        const float cursorAt = rig.timeline->Position(c.cursor);
        EXPECT_GE(cursorAt, 0.1f - 1e-5f);
        EXPECT_LE(cursorAt, 0.9f + 1e-5f);
    }
}

TEST_F(DirectorTimelineTest, TheEditedBoundaryBlinksAwayFromNow) {
    rig.timeline->SetCursor(900);
    int shown = 0;
    for (int frame = 0; frame < 24; ++frame) {
        log.sprites.clear();
        rig.timeline->Draw(&log);
        shown += static_cast<int>(log.Of(kBoundary).size());
        // The blink counter steps after the drawing, so the first frame is drawn at 24 and 24 to
        // 12 make the 13 visible ones.
        rig.timeline->Blink();
    }
    EXPECT_EQ(shown, 13);  // the counter runs 24 to 1: hidden at 11 to 1
    // At now it never blinks.
    rig.SetNow(900);
    shown = 0;
    for (int frame = 0; frame < 24; ++frame) {
        log.sprites.clear();
        rig.timeline->Draw(&log);
        shown += static_cast<int>(log.Of(kBoundary).size());
        rig.timeline->Blink();
    }
    EXPECT_EQ(shown, 24);
}

TEST_F(DirectorTimelineTest, VisibilityFollowsTheDirector) {
    rig.Post("fd_fullscreen_on");
    EXPECT_FALSE(rig.timeline->IsVisible());
    rig.Post("fd_fullscreen_off");
    EXPECT_TRUE(rig.timeline->IsVisible());
    rig.timeline->span = 3.0f;
    // A list change sets the visible span back to 15, whatever was put there by hand.
    rig.list->NotifyObservers();
    EXPECT_EQ(rig.timeline->span, 15.0f);
    rig.Tick(3);
    EXPECT_EQ(rig.timeline->cursor, 3);
}

// Every sprite word of many strips, hashed: the drawing may get faster, never different.
TEST_F(DirectorTimelineTest, StripsStayBitIdentical) {
    const uint32_t types[] = {1, 3, 4, 6, 7, 8, 10};
    rig.list->Clear();
    int32_t t = 0;
    for (uint32_t i = 0; i < 145; ++i) {
        KeyframeRecord k = KeyframeRecordType4(t, 1.0f, 0.0f, 1);
        k.type = types[i % 7];
        if (k.type == 10) k.speed = k.motionBlur = -1.0f;
        ASSERT_TRUE(rig.list->Put(k));
        // Steps run from 7 to 107 ticks, so the starts strictly rise and no Put lands on an
        // earlier keyframe.
        t += 7 + static_cast<int32_t>((i * 37) % 101);
    }
    rig.timeline->endTick = t + 50;
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash](const void* bytes, size_t n) {
        for (size_t i = 0; i < n; ++i) hash = (hash ^ static_cast<const uint8_t*>(bytes)[i]) * 1099511628211ull;
    };
    size_t drawn = 0;
    // The cursors reach before the start and past the end, so strips scrolled both ways are
    // hashed. Blink values 24 and 11 cover the boundary shown and hidden.
    const int32_t cursors[] = {0, 1, 200, 1500, 4000, 7777, t, t + 3000, -500};
    for (int32_t cursor : cursors) {
        for (int32_t blink : {24, 11}) {
            rig.timeline->SetCursor(cursor);
            rig.timeline->blink = blink;
            log.sprites.clear();
            rig.timeline->Draw(&log);
            drawn += log.sprites.size();
            for (const SpriteLog::Entry& e : log.sprites) {
                mix(&e.texture, sizeof e.texture);
                // The whole object goes into the hash, so a new or reordered field in Sprite
                // changes the result even if the picture stays the same.
                mix(&e.sprite, sizeof e.sprite);
            }
        }
    }
    // Guards against a matching hash that was taken over almost no sprites.
    EXPECT_GT(drawn, 500u);
    EXPECT_EQ(hash, 5341406492968090107ull) << hash;
}
