/// \file
/// Parameters of one video stream, as the host's video-stream module reports them.
#pragma once

/// One video stream of a channel (VideoStreamModule::getAVStreamParams fills a list of them).
class AVStreamParam {
  public:
    /// Frames per second.
    int getFrameRate() const { return m_frameRate; }
    /// The stream's encoder type (the host's numbering; 1 is the one the orientation rule
    /// looks at).
    int getVideoEncoderType() const { return m_encoderType; }
    /// Picture height in lines.
    int getVideoHeight() const { return m_height; }
    /// Sets the frames per second.
    void setFrameRate(int fps) { m_frameRate = fps; }
    /// Sets the encoder type.
    void setVideoEncoderType(int type) { m_encoderType = type; }
    /// Sets the picture height.
    void setVideoHeight(int height) { m_height = height; }

  private:
    int m_frameRate = 25;
    int m_encoderType = 0;
    int m_height = 1080;
};
