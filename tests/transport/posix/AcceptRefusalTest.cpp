// An accept that the system refuses for one connection (here a seccomp filter on the serving
// thread, as a security module would: EPERM) must not end the server: Accept hands out a null and
// the server keeps listening, and the connection is served once accept works again.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>
#include <vector>

#include "../PluginHarness.h"

namespace velnet_test {
namespace {

// Makes accept4 fail with EPERM on the calling thread only (seccomp filters are per thread
// unless synchronised); every other call goes through.
bool RefuseAcceptOnThisThread() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_accept4, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST(AcceptRefusal, ARefusedAcceptGivesNullAndTheServerListensOn) {
    PluginCopy copy(CopyOptions{CipherKind::kNone, {}, ""});
    ASSERT_TRUE(copy.ok());
    OpenServer opened = StartServer(copy, "");
    ASSERT_EQ(opened.openResult, 1);
    auto peer = ConnectRaw(opened.port);
    ASSERT_NE(peer, nullptr);

    bool filtered = false;
    std::vector<int32_t> waits;
    std::vector<bool> nulls;
    std::thread refused([&] {
        filtered = RefuseAcceptOnThisThread();
        if (!filtered) {
            return;
        }
        // Twice: a refusal that repeats at once must not make the loop spin or fail either.
        for (int i = 0; i < 2; ++i) {
            int32_t waited = opened.server->Wait(5000);
            waits.push_back(waited);
            nulls.push_back(waited > 0 && opened.server->Accept() == nullptr);
        }
    });
    refused.join();
    ASSERT_TRUE(filtered) << "seccomp filter not installed";
    for (size_t i = 0; i < waits.size(); ++i) {
        EXPECT_GT(waits[i], 0) << "Wait failed after a refused accept (" << i << ")";
        EXPECT_TRUE(nulls[i]) << i;
    }

    // On an unfiltered thread the same connection, still queued, is taken and offered.
    auto start = std::chrono::steady_clock::now();
    while (peer->WaitFor(tarvex::platform::kSocketReadable, 0) <= 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        if (opened.server->Wait(10) > 0) {
            if (CTransportClient* accepted = opened.server->Accept()) {
                accepted->Release();
            }
        }
    }
    uint8_t offer = 0;
    EXPECT_EQ(peer->Receive(&offer, 1), 1);
    EXPECT_EQ(offer, 1);
    opened.server->Release();
}

} // namespace
} // namespace velnet_test
