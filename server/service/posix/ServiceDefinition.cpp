/*
 * Builds the service's definition text on Linux by delegating to SystemdUnitText.
 */
#include "ServiceDefinition.h"

#include "SystemdControl.h"

std::string ServiceDefinitionText(const char* displayName, const std::string& programPath) {
    return SystemdUnitText(displayName, programPath);
}
