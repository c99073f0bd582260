/// \file
/// One module of the module configuration and the parser of "/hd1/moduleConfig/moduleConfig.xml".
#pragma once
#include <string>
#include <vector>

/// The module configuration that the host passes to ISensorController::init: which sensor
/// module the channel has and what it can do.
class ModuleConfigure {
  public:
    /// The module id (ISensorController::getSensorType answers it).
    int getModuleId() const { return m_id; }
    /// The detail text, fields in parentheses: "(max_scheme=4)(isInfrared=1)".
    const std::string& getDetail() const { return m_detail; }
    /// The module's parameter text.
    const std::string& getParameters() const { return m_parameters; }
    /// Sets the module id.
    void setModuleId(int id) { m_id = id; }
    /// Sets the detail text; max_scheme gives the number of user schemes.
    void setDetail(const std::string& detail) { m_detail = detail; }
    /// Sets the parameter text.
    void setParameters(const std::string& parameters) { m_parameters = parameters; }

  private:
    int m_id = 0;
    std::string m_detail;
    std::string m_parameters;
};

/// Reads the device's module configuration file.
class ModuleConfigureParser {
  public:
    /// The `<Module id parameters detail>` elements of the `<Hardware model code>` element
    /// that matches, in document order. False when the file cannot be parsed.
    static bool parse(const std::string& file, const std::string& model, const std::string& code,
                      std::vector<ModuleConfigure>& list);
};
