// What a failed accept on the listening socket means: one lost connection (Accept hands out a null
// and the server keeps listening), a lack of descriptors or buffers (the listening socket rests),
// or a listening socket that is itself unusable (Wait fails).
#include <gtest/gtest.h>

#include <string>

#include "ServerCore.h"
#include "platform/SocketErrorCodes.h"

namespace tarvex::transport {
namespace {

namespace se = platform::socket_error;

struct AcceptErrorCase {
    const char* name;
    int32_t error;
    AcceptFailure meaning;
};
class AcceptError : public ::testing::TestWithParam<AcceptErrorCase> {};

TEST_P(AcceptError, IsClassifiedByWhatItBroke) {
    EXPECT_EQ(ClassifyAcceptError(GetParam().error), GetParam().meaning);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, AcceptError,
    ::testing::Values(
        // Refused by a security module (EPERM maps to the access error), network and protocol
        // errors of the one connection, and anything not known: the server listens on.
        AcceptErrorCase{"AccessDenied", se::kAccessDenied, AcceptFailure::kThisConnection},
        AcceptErrorCase{"NetworkDown", se::kNetworkDown, AcceptFailure::kThisConnection},
        AcceptErrorCase{"NetworkUnreachable", se::kNetworkUnreachable,
                        AcceptFailure::kThisConnection},
        AcceptErrorCase{"HostUnreachable", se::kHostUnreachable, AcceptFailure::kThisConnection},
        AcceptErrorCase{"HostDown", se::kHostDown, AcceptFailure::kThisConnection},
        AcceptErrorCase{"NoProtocolOption", se::kNoProtocolOption, AcceptFailure::kThisConnection},
        AcceptErrorCase{"OperationNotSupported", se::kOperationNotSupported,
                        AcceptFailure::kThisConnection},
        AcceptErrorCase{"TimedOut", se::kTimedOut, AcceptFailure::kThisConnection},
        AcceptErrorCase{"NetworkReset", se::kNetworkReset, AcceptFailure::kThisConnection},
        AcceptErrorCase{"Interrupted", se::kInterrupted, AcceptFailure::kThisConnection},
        AcceptErrorCase{"UnmappedErrno", 71 /* EPROTO passed on unchanged */,
                        AcceptFailure::kThisConnection},
        AcceptErrorCase{"TooManyOpenFiles", se::kTooManyOpenFiles, AcceptFailure::kOutOfResources},
        AcceptErrorCase{"NoBufferSpace", se::kNoBufferSpace, AcceptFailure::kOutOfResources},
        AcceptErrorCase{"NotASocket", se::kNotSocket, AcceptFailure::kListenerBroken},
        AcceptErrorCase{"NotListening", se::kInvalidArgument, AcceptFailure::kListenerBroken},
        AcceptErrorCase{"NotInitialised", se::kNotInitialised, AcceptFailure::kListenerBroken}),
    [](const ::testing::TestParamInfo<AcceptErrorCase>& info) {
        return std::string(info.param.name);
    });

} // namespace
} // namespace tarvex::transport
