// The host's zoom and focus settings; the lock flag blocks lens commands.
#pragma once

class SensorZoomFocusParam {
  public:
    bool getLockZoomFocusEnable() const { return m_lock; }
    void setLockZoomFocusEnable(bool lock) { m_lock = lock; }
    int getZoomSpeed() const { return m_zoomSpeed; }
    void setZoomSpeed(int speed) { m_zoomSpeed = speed; }
    int getFocusSpeed() const { return m_focusSpeed; }
    void setFocusSpeed(int speed) { m_focusSpeed = speed; }

  private:
    bool m_lock = false;
    int m_zoomSpeed = 0;
    int m_focusSpeed = 0;
};
