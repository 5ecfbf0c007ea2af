#include "platform/linux/OpenDescriptorScan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace kestavo::platform {
namespace {

TEST(OpenDescriptorScanTest, SeesOtherProcessesAndSkipsOnlyTheGivenDescriptor) {
    const test::TempFolder folder;
    folder.Write("f", "x");
    const std::string path = folder.PathOf("f");
    const int own = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(own, 0);
    struct stat status {};
    ASSERT_EQ(fstat(own, &status), 0);

    EXPECT_FALSE(AnotherDescriptorIsOpen(status.st_dev, status.st_ino, own));
    {
        const test::FileHolder holder(path, O_WRONLY);
        ASSERT_TRUE(holder.Opened());
        EXPECT_TRUE(AnotherDescriptorIsOpen(status.st_dev, status.st_ino, own));
    }
    EXPECT_FALSE(AnotherDescriptorIsOpen(status.st_dev, status.st_ino, own));

    const int second = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_TRUE(AnotherDescriptorIsOpen(status.st_dev, status.st_ino, own));
    close(second);
    close(own);
}

}  // namespace
}  // namespace kestavo::platform
