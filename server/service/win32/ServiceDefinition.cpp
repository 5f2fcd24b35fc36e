#include "ServiceDefinition.h"

// The service control manager keeps the definition that CreateServiceA gives it; there is no file.
std::string ServiceDefinitionText(const char*, const std::string&) {
    return std::string();
}
