// Playback of the application state without the frame-cache preview: the
// play toggle, the play clock of each turn (the sound player's clock while it
// plays, else the monotonic clock), the scrub snippets of a moving playhead
// and the marker at the playhead.
#include "app/state/play_clock.h"

#include "app/state/app_state.h"
#include "app/state/preview.h"
#include "audio/mix_plan.h"
#include "audio/player.h"
#include "platform/clock.h"
#include "render/cache/preview_range.h"

#include <cmath>

namespace oxle::app {

namespace {

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    // Division in C++ cuts toward zero: -7 / 2 gives -3 with a remainder, and as the signs differ
    // the result is lowered to -4. The divisor must not be 0.
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

double rateOf(core::FrameRate rate) { return static_cast<double>(rate.num) / static_cast<double>(rate.den); }

}  // namespace

double frameSeconds(const AppState& app, std::int64_t frame) { return core::toSeconds(app.frameTime(frame)); }

std::int64_t soundFrame(double seconds, core::FrameRate rate) {
    const double scaled = seconds * static_cast<double>(core::kTicksPerSecond);
    const auto ticks = static_cast<std::int64_t>(scaled >= 0 ? scaled + 0.5 : scaled - 0.5);
    // Split so that the product stays inside 64 bits for any length of time.
    const std::int64_t unit = core::kTicksPerSecond * std::int64_t{rate.den};
    // A unit is den seconds and holds exactly num frames. At 30000/1001, one second is no whole
    // unit and the rest gives 29.97, so frame 29; minus one second gives whole = -1 and frame
    // -30000 + 29970 = -30. The rest lies between 0 and one unit, which bounds its product however
    // long the time is.
    const std::int64_t whole = floorDiv(ticks, unit);
    const std::int64_t rest = ticks - whole * unit;
    return whole * rate.num + floorDiv(rest * rate.num, unit);
}

std::shared_ptr<const audio::MixPlan> activeMixPlan(AppState& app) {
    // Without a sound library the plan is empty rather than null, so callers may read it
    // unchecked.
    if (!app.audioLibrary) return std::make_shared<const audio::MixPlan>();
    return std::make_shared<const audio::MixPlan>(audio::buildMixPlan(app.project, app.activeComp, *app.audioLibrary));
}

double AppState::clockNow() const { return clockHook ? clockHook() : platform::nowSeconds(); }

void AppState::togglePlay() {
    // An enabled preview runs its own playback; nothing below, the player included, is touched
    // then.
    if (preview && preview->enabled) {
        if (playing) preview->stop();
        else preview->start();
        return;
    }
    playing = !playing;
    if (!playing) {
        if (player) player->stop();
        return;
    }
    const auto [start, end] = workFrames();
    // The end is exclusive: with a work area of 10 to 50 the last frame is 49, and a playhead at 5
    // or 50 starts again at 10.
    if (currentFrame < start || currentFrame > end - 1) currentFrame = start;
    playRangeStart = start;
    playRangeEnd = end;
    // This time and frame are the anchor from which tickPlayClock counts when no sound plays.
    playStartTime = clockNow();
    playStartFrame = currentFrame;
    if (!player || !player->hasOutput() || !project.comp(activeComp)) return;
    // Noted with the plan, so that the next tick rebuilds it only if the project has changed
    // since.
    playPlanSerial = changeSerial();
    player->start(activeMixPlan(*this), frameSeconds(*this, currentFrame), frameSeconds(*this, start),
                  frameSeconds(*this, end));
}

// While the player sounds, its position sets the frame; otherwise the frame is counted from the
// anchor. Playback that was ended elsewhere by clearing playing has its sound stopped here.
void AppState::tickPlayClock(double now) {
    const bool sounding = player && player->playing();
    if (!playing) {
        if (sounding) player->stop();
        return;
    }
    const auto [start, end] = workFrames();
    const bool moved = start != playRangeStart || end != playRangeEnd;
    if (sounding) {
        if (changeSerial() != playPlanSerial) {
            playPlanSerial = changeSerial();
            player->setPlan(activeMixPlan(*this));
        }
        if (moved) {
            playRangeStart = start;
            playRangeEnd = end;
            const render::FollowedWorkArea followed = render::followWorkArea(start, end, currentFrame, frameCount());
            currentFrame = followed.frame;
            player->setLoop(frameSeconds(*this, followed.start), frameSeconds(*this, followed.end));
        }
        // The audio position brought to the moment this turn sampled.
        const double position = player->position() + now - clockNow();
        currentFrame = render::soundClockFrame(currentFrame, soundFrame(position, frameRate()), start, end);
        return;
    }

    const double rate = rateOf(frameRate());
    if (moved) {
        playRangeStart = start;
        playRangeEnd = end;
        const render::FollowedWorkArea followed = render::followWorkArea(start, end, currentFrame, frameCount());
        playStartFrame = followed.frame;
        // The phase inside the frame survives when the playhead stays.
        const double elapsed = (now - playStartTime) * rate;
        // At 25 frames a second and 30.4 frames elapsed, 0.4 of a frame is kept and the anchor
        // lies 0.016 s before now.
        playStartTime = followed.frame == currentFrame ? now - (elapsed - std::floor(elapsed)) / rate : now;
    }
    // At least 1, since an empty range would otherwise divide by zero below.
    const std::int64_t length = end - start > 1 ? end - start : 1;
    const auto elapsed = static_cast<std::int64_t>(std::trunc((now - playStartTime) * rate));
    // In a range of 10 to 20, starting at 18 with 5 frames elapsed, 13 % 10 gives frame 13. Adding
    // the length and dividing again keeps the result in range when now lies before the anchor.
    currentFrame = start + ((playStartFrame - start + elapsed) % length + length) % length;
}

void AppState::tickScrubAudio() {
    if (currentFrame == lastScrubFrame) {
        lastScrubComp = activeComp;
        return;
    }
    const core::ObjectId previous = lastScrubComp;
    // Recorded before the tests below, so frames passed during playback are not taken for a scrub
    // once it stops.
    lastScrubFrame = currentFrame;
    lastScrubComp = activeComp;
    // A switch of composition is no scrub.
    if (activeComp != previous || !scrubAudio || playing || !player || !player->hasOutput() || player->playing() ||
        !project.comp(activeComp)) {
        return;
    }
    // The plan is kept between snippets and rebuilt after an edit or a change of composition.
    if (!scrubPlan || scrubPlanSerial != changeSerial() || scrubPlanComp != activeComp) {
        scrubPlan = activeMixPlan(*this);
        scrubPlanSerial = changeSerial();
        scrubPlanComp = activeComp;
    }
    if (scrubPlan->entries.empty()) return;
    // The snippet lasts one frame, 0.04 s at 25 frames a second.
    player->playSnippet(*scrubPlan, core::toSeconds(time()), 1.0 / rateOf(frameRate()));
}

void AppState::addMarkerAtPlayhead() {
    if (!project.comp(activeComp)) return;
    const core::Time at = time();
    if (addMarker(activeComp, at, markerColor)) selectedMarker = at;
}

}  // namespace oxle::app
