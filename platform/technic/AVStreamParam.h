// Parameters of one video stream, as the host's video-stream module reports them.
#pragma once

class AVStreamParam {
  public:
    int getFrameRate() const { return m_frameRate; }
    int getVideoEncoderType() const { return m_encoderType; }
    int getVideoHeight() const { return m_height; }
    void setFrameRate(int fps) { m_frameRate = fps; }
    void setVideoEncoderType(int type) { m_encoderType = type; }
    void setVideoHeight(int height) { m_height = height; }

  private:
    int m_frameRate = 25;
    int m_encoderType = 0;
    int m_height = 1080;
};
