// The key file is read without a stream of the C library: such a stream reads the file into a
// buffer of its own and frees it on close with the key still in it. The test stands in for the C
// library's fopen (this program's definition comes first) and sees whether the key file is opened
// through it.
#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "KeyStore.h"

namespace {

std::mutex g_lock;
std::vector<std::string> g_streamOpens;

template <typename Function> Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void Record(const char* path) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_streamOpens.emplace_back(path ? path : "");
}

} // namespace

extern "C" FILE* fopen(const char* path, const char* mode) {
    Record(path);
    static auto next = Next<FILE* (*)(const char*, const char*)>("fopen");
    return next(path, mode);
}

extern "C" FILE* fopen64(const char* path, const char* mode) {
    Record(path);
    static auto next = Next<FILE* (*)(const char*, const char*)>("fopen64");
    return next(path, mode);
}

namespace {

TEST(KeyFileStream, KeyIsReadStraightIntoTheStoreWithoutAStream) {
    std::string path = ::testing::TempDir() + "kestrel-stream-" + std::to_string(getpid()) + ".key";
    std::vector<uint8_t> key(40);
    for (size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    {
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(key.data()),
                   static_cast<std::streamsize>(key.size()));
    }
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_streamOpens.clear();
    }
    tarvex::cipher::CKeyStore store;
    store.Load(path);
    unlink(path.c_str());
    ASSERT_EQ(store.KeyLength(), key.size());
    EXPECT_EQ(std::vector<uint8_t>(store.KeyBytes(), store.KeyBytes() + store.KeyLength()), key);
    std::lock_guard<std::mutex> lock(g_lock);
    for (const std::string& opened : g_streamOpens) {
        EXPECT_NE(opened, path) << "the key file was read through a C library stream";
    }
}

} // namespace
