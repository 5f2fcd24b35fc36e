// The service runs as root with what its install tree holds: every path that a user other than root
// could change is found, and the tree of a careful admin passes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "TreeOwnership.h"

namespace {

// An install tree below a root-owned directory of its own: TarvexServer, TarvexServer.ini,
// Network/ with Velnet.so and kestrel.key. Needs root (chown); removed at the end.
class Tree {
public:
    Tree() {
        char pattern[] = "/tmp/tarvex-owner-XXXXXX";
        if (!mkdtemp(pattern)) {
            return;
        }
        m_root = pattern;
        chmod(m_root.c_str(), 0755);
        mkdir(Path("Network").c_str(), 0755);
        for (const char* file :
             {"TarvexServer", "TarvexServer.ini", "Network/Velnet.so", "Network/kestrel.key"}) {
            std::ofstream(Path(file)) << "x";
            chmod(Path(file).c_str(), 0644);
        }
    }
    ~Tree() {
        if (!m_root.empty()) {
            std::string command = "rm -rf '" + m_root + "'";
            if (system(command.c_str()) != 0) {
                ADD_FAILURE() << "could not remove " << m_root;
            }
        }
    }
    bool Made() const { return !m_root.empty(); }
    std::string Path(const std::string& relative) const {
        return relative.empty() ? m_root : m_root + "/" + relative;
    }
    std::vector<std::string> Paths(const std::string& storedPlugin = "") const {
        return InstallTreePaths(Path("TarvexServer"), m_root, storedPlugin);
    }

private:
    std::string m_root;
};

struct OwnershipCase {
    const char* label;
    const char* changed; // relative path that the case changes ("" = the tree's directory)
    int mode;            // new mode, or -1
    uid_t owner;         // new owner, or 0
    gid_t group;         // new group, or 0
    bool flagged;        // the changed path is named
};

class TreeOwnership : public ::testing::TestWithParam<OwnershipCase> {};

TEST_P(TreeOwnership, NamesThePathOthersCanChange) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the tree is made with root's ownership";
    }
    const OwnershipCase& c = GetParam();
    Tree tree;
    ASSERT_TRUE(tree.Made());
    ASSERT_EQ(FindPathWritableByOthers(tree.Paths()), "") << "a root tree must pass";
    std::string changed = tree.Path(c.changed);
    if (c.mode >= 0) {
        ASSERT_EQ(chmod(changed.c_str(), static_cast<mode_t>(c.mode)), 0);
    }
    if (c.owner != 0 || c.group != 0) {
        ASSERT_EQ(lchown(changed.c_str(), c.owner, c.group), 0);
    }
    EXPECT_EQ(FindPathWritableByOthers(tree.Paths()), c.flagged ? changed : std::string())
        << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, TreeOwnership,
    ::testing::Values(
        OwnershipCase{"program writable by all", "TarvexServer", 0646, 0, 0, true},
        OwnershipCase{"settings owned by another user", "TarvexServer.ini", -1, 65534, 0, true},
        OwnershipCase{"Network writable by all", "Network", 0777, 0, 0, true},
        OwnershipCase{"plug-in writable by its group", "Network/Velnet.so", 0664, 0, 100, true},
        OwnershipCase{"key file owned by another user", "Network/kestrel.key", 0600, 65534, 0,
                      true},
        OwnershipCase{"tree's directory owned by another user", "", -1, 65534, 0, true},
        // Root's group writing is root's business; a sticky directory keeps others' entries.
        OwnershipCase{"group root may write", "Network", 0775, 0, 0, false},
        OwnershipCase{"sticky directory", "", 01777, 0, 0, false},
        OwnershipCase{"read-only for all", "TarvexServer.ini", 0444, 0, 0, false}),
    [](const ::testing::TestParamInfo<OwnershipCase>& info) {
        return "Case" + std::to_string(info.index);
    });

TEST(TreeOwnershipPaths, MissingFileIsJudgedByItsDirectoryAndLinksByTheirTarget) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the tree is made with root's ownership";
    }
    Tree tree;
    ASSERT_TRUE(tree.Made());
    ASSERT_EQ(unlink(tree.Path("TarvexServer.ini").c_str()), 0);
    EXPECT_EQ(FindPathWritableByOthers(tree.Paths()), "");
    // The stored plug-in lies elsewhere, in a directory that others may write.
    Tree other;
    ASSERT_TRUE(other.Made());
    ASSERT_EQ(chmod(other.Path("Network").c_str(), 0777), 0);
    EXPECT_EQ(FindPathWritableByOthers(tree.Paths(other.Path("Network/Velnet.so"))),
              other.Path("Network"));
    // A link in Network that leads there.
    ASSERT_EQ(
        symlink(other.Path("Network/Velnet.so").c_str(), tree.Path("Network/Link.so").c_str()), 0);
    EXPECT_EQ(FindPathWritableByOthers(tree.Paths()), other.Path("Network"));
}

// The Debian package links the settings and keys from the program's directory to /etc/tarvex before
// they exist: such a link is judged by the directory it leads to, not by its own mode bits.
TEST(TreeOwnershipPaths, LinkToAFileNotWrittenYetIsJudgedByWhereItLeads) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the tree is made with root's ownership";
    }
    Tree tree;
    Tree etc;
    ASSERT_TRUE(tree.Made() && etc.Made());
    ASSERT_EQ(unlink(tree.Path("Network/kestrel.key").c_str()), 0);
    ASSERT_EQ(
        symlink(etc.Path("Network/kestrel.key").c_str(), tree.Path("Network/kestrel.key").c_str()),
        0);
    ASSERT_EQ(unlink(etc.Path("Network/kestrel.key").c_str()), 0);
    EXPECT_EQ(FindPathWritableByOthers(tree.Paths()), "");
    ASSERT_EQ(chmod(etc.Path("Network").c_str(), 0777), 0);
    EXPECT_EQ(FindPathWritableByOthers(tree.Paths()), etc.Path("Network"));
}

} // namespace
