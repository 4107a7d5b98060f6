#pragma once
// Shared by the file layer's tests: a data folder of their own, and a log of
// the chunks test loaders took and gave back.
#include "files/bFile.h"
#include "files/tests/support/BundleWriter.h"
#include "platform/fs/tests/TempFolder.h"
#include "platform/sys/Time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace FileTest {

using BundleTest::Bytes;

inline std::string AsString(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// A temporary data folder for the test's life.
class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override { bSetDataFolder(mFolder.Path().c_str()); }
    void TearDown() override {
        QueuedFileThread::Resume();
        WaitForFileSystemIdle();
    }
    void Write(const std::string& relative, const Bytes& bytes) { mFolder.Write(relative, AsString(bytes)); }
    void Write(const std::string& relative, const std::string& bytes) { mFolder.Write(relative, bytes); }

    platform::fs::testing::TempFolder mFolder;
};

// Waits (bounded, so a fault fails instead of hanging) until the queued-file
// thread has read everything queued.
inline bool WaitForReads() {
    for (int i = 0; i < 20000; ++i) {
        if (!HasQueuedFileReads()) return true;
        platform::sys::SleepMs(1);
    }
    return false;
}

} // namespace FileTest
