// The host's video-stream module as the controller sees it.
#pragma once
#include <vector>

#include "technic/AVStreamParam.h"

class VideoStreamModule {
  public:
    virtual ~VideoStreamModule() = default;
    // 0 when the module accepts the (channel, key, value) pair.
    virtual int notifySensorParam(int channel, int key, int value) const {
        (void)channel, (void)key, (void)value;
        return 0;
    }
    // One record per stream of the channel; 0 on success.
    virtual int getAVStreamParams(int channel, std::vector<AVStreamParam>& streams) const {
        (void)channel, (void)streams;
        return 0;
    }
};
