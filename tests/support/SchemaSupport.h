// The ONVIF answers checked against the standard's schemas with xmllint (libxml2-utils): the
// service schemas are taken out of the standard's WSDL files (unpacked by the build from
// tests/onvif/xsd/onvif.tar.xz) into a working folder, the schemas they import from other
// standards come from tests/onvif/xsd/own through its catalog, and nothing is fetched from the
// network.
#pragma once
#include <string>
#include <vector>

namespace sensor_test {

class OnvifSchemas {
  public:
    // Prepares the working folder under `work` (made afresh, removed by the destructor).
    explicit OnvifSchemas(std::string work);
    ~OnvifSchemas();
    OnvifSchemas(const OnvifSchemas&) = delete;
    OnvifSchemas& operator=(const OnvifSchemas&) = delete;

    // Whether xmllint is installed.
    static bool available();
    // Each document's verdict: empty when it is valid, else xmllint's complaints.
    std::vector<std::string> validate(const std::vector<std::string>& documents) const;

  private:
    std::string m_work;
};

}  // namespace sensor_test
