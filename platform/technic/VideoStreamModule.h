/// \file
/// The host's video-stream module as the controller sees it.
#pragma once
#include <vector>

#include "technic/AVStreamParam.h"

/// The host's video side of a channel. The host derives from it, overrides what it needs and
/// gives the controller a pointer with ISensorController::setVideoStreamModule; the controller
/// calls it with its mutex held (see the main page on calls back into the controller).
class VideoStreamModule {
  public:
    virtual ~VideoStreamModule() = default;
    /// Tells the video side that key of channel now has value (image adjustments, WDR mode
    /// changes with KEY_WDR_SWITCH_DONE around them, anti-shake, panorama). Returns 0 when the
    /// module accepts the pair; the controller passes the answer on as the handler's result.
    virtual int notifySensorParam(int channel, int key, int value) const {
        (void)channel, (void)key, (void)value;
        return 0;
    }
    /// Fills streams with one record per video stream of channel; 0 on success. init asks it
    /// to decide whether the style shows the WDR setting (not at 50 or 60 frames/s) and the
    /// orientation setting.
    virtual int getAVStreamParams(int channel, std::vector<AVStreamParam>& streams) const {
        (void)channel, (void)streams;
        return 0;
    }
};
