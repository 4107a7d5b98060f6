/*
 * Forwards a racer's requests to one target and keeps in state_ which step Update gives it,
 * recording or playback, none once stopped; with a null target nothing is called and the state
 * stays as it was.
 */
#include "gameplay/Timeline.h"

void Timeline::Record() {
    if (target_ == nullptr) return;
    target_->StartRecording();
    state_ = kRecording;
}

void Timeline::Spawn() {
    if (target_ == nullptr) return;
    target_->PrepareGhost();
    state_ = kPlaying;
}

void Timeline::Play() {
    if (target_ == nullptr) return;
    target_->StartPlayback();
    state_ = kPlaying;
}

void Timeline::Update(float frameTime) {
    if (target_ == nullptr) return;
    if (state_ == kRecording)
        target_->RecordStep();
    else if (state_ == kPlaying)
        target_->PlaybackStep(frameTime);
}

void Timeline::Stop() {
    if (target_ == nullptr) return;
    target_->HideGhost();
    state_ = kStopped;
}

void Timeline::Release() {
    if (target_ != nullptr) target_->DeleteCarStatePlayer();
}
