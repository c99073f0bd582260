// One module of the module configuration and the parser of "/hd1/moduleConfig/moduleConfig.xml".
#pragma once
#include <string>
#include <vector>

class ModuleConfigure {
  public:
    int getModuleId() const { return m_id; }
    const std::string& getDetail() const { return m_detail; }
    const std::string& getParameters() const { return m_parameters; }
    void setModuleId(int id) { m_id = id; }
    void setDetail(const std::string& detail) { m_detail = detail; }
    void setParameters(const std::string& parameters) { m_parameters = parameters; }

  private:
    int m_id = 0;
    std::string m_detail;
    std::string m_parameters;
};

class ModuleConfigureParser {
  public:
    // The <Module id parameters detail> elements of the <Hardware model code> element that
    // matches, in document order. False when the file cannot be parsed.
    static bool parse(const std::string& file, const std::string& model, const std::string& code,
                      std::vector<ModuleConfigure>& list);
};
