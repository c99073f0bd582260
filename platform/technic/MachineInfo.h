// The factory machine information ("KEY=VALUE" lines) and the device types.
#pragma once
#include <string>

#include "technic/QxTypes.h"

class DeviceType {
  public:
    // The accepted device-type ids of the system configuration.
    enum : u32 {
        IPCAMERA = 1,
        IPDOME = 4,
        LPR = 8,
        FACE_DETECT = 9,
        VEHICLE_DETECT = 11,
        THERMAL_DEVICE = 13,
        THERMAL_DOUBLE_SENSOR_DEVICE = 14,
        IPP = 15,
        AIMULTI_OBJECT_DETECT = 16,
        HUMAN_TEMPERATURE = 17,
        FISHEYE = 18,
        THERMAL_DOUBLE_SENSOR_DOME_DEVICE = 19,
        DOMECORE = 20,
        DOMECORE_THERMAL_DEVICE = 104,
    };

    explicit DeviceType(int id = 0) : m_id(id) {}
    void setDeviceTypeId(int id) { m_id = id; }
    int getDeviceTypeId() const { return m_id; }

  private:
    int m_id;
};

class MachineInfo {
  public:
    int getDeviceType() const { return m_deviceType; }
    const std::string& getHardwareModel() const { return m_hardwareModel; }
    const std::string& getHardwareCode() const { return m_hardwareCode; }
    void setDeviceType(int type) { m_deviceType = type; }
    void setHardwareModel(const std::string& model) { m_hardwareModel = model; }
    void setHardwareCode(const std::string& code) { m_hardwareCode = code; }

  private:
    int m_deviceType = 0;
    std::string m_hardwareModel;
    std::string m_hardwareCode;
};

class SystemInfoParser {
  public:
    // Reads DeviceType, HardwareModel and HardwareCode. False when the file cannot be read; the
    // info then reports type 0 and empty texts.
    static bool parseMachineInfo(const std::string& path, MachineInfo& info);
};
