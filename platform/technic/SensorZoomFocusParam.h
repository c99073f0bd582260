/// \file
/// The host's zoom and focus settings; the lock flag blocks lens commands.
#pragma once

/// Zoom and focus settings the host keeps in the controller
/// (ISensorController::setSensorZoomFocusParam, getSensorZoomFocusParam).
class SensorZoomFocusParam {
  public:
    /// True while lens commands (ISP commands 1536 to 1616) are dropped.
    bool getLockZoomFocusEnable() const { return m_lock; }
    /// Locks or unlocks the lens commands.
    void setLockZoomFocusEnable(bool lock) { m_lock = lock; }
    /// The zoom speed.
    int getZoomSpeed() const { return m_zoomSpeed; }
    /// Sets the zoom speed.
    void setZoomSpeed(int speed) { m_zoomSpeed = speed; }
    /// The focus speed.
    int getFocusSpeed() const { return m_focusSpeed; }
    /// Sets the focus speed.
    void setFocusSpeed(int speed) { m_focusSpeed = speed; }

  private:
    bool m_lock = false;
    int m_zoomSpeed = 0;
    int m_focusSpeed = 0;
};
