/*
 * Checks the fixed-size fields of the partition descriptors through their setters and getters:
 * what a new descriptor holds, where long texts are cut, and that a password leaves nothing of the
 * one before it. Each test builds its own descriptors, so no state passes between them.
 */
#include "source/storage/PartitionDescriptor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(PartitionDescriptor, RemovableFormStartsEmptyWithItsTag) {
    CRemovablePartitionDescriptor descriptor;
    EXPECT_STREQ(descriptor.typeTag(), "REMOVABLE");
    // Compares all 17 bytes, the 16 of the password and its terminator; a string comparison would
    // stop at the first zero.
    EXPECT_EQ(std::memcmp(descriptor.password(), "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 17), 0);
    EXPECT_STREQ(descriptor.hint(), "");
    EXPECT_EQ(descriptor.secureSize(), 0);
    EXPECT_STREQ(descriptor.secureLabel(), "");
    EXPECT_STREQ(descriptor.publicLabel(), "");
}

TEST(PartitionDescriptor, TextFieldsKeepTheirLimitsAndTerminators) {
    struct Case {
        void (CPartitionDescriptor::*set)(const char*);
        const char* (CPartitionDescriptor::*get)() const;
        std::string text;
        std::string stored;
    };
    const std::string forty(40, 'h');
    // The limits are 32 characters for the hint, 16 for the password and 11 for either label, the
    // length of a FAT volume label. Pointers to members let one loop run every setter and getter
    // pair.
    const Case cases[] = {
        {&CPartitionDescriptor::setHint, &CPartitionDescriptor::hint, forty, forty.substr(0, 32)},
        {&CPartitionDescriptor::setHint, &CPartitionDescriptor::hint, "short", "short"},
        {&CPartitionDescriptor::setPassword, &CPartitionDescriptor::password,
         "abcdefghijklmnopqrst", "abcdefghijklmnop"},
        {&CPartitionDescriptor::setSecureLabel, &CPartitionDescriptor::secureLabel,
         "LABELOFFIFTEEN!", "LABELOFFIFT"},
        {&CPartitionDescriptor::setPublicLabel, &CPartitionDescriptor::publicLabel, "PUBLIC_VOLUME",
         "PUBLIC_VOLU"},
    };
    for (const Case& c : cases) {
        CRemovablePartitionDescriptor descriptor;
        (descriptor.*c.set)(c.text.c_str());
        EXPECT_EQ(std::string((descriptor.*c.get)()), c.stored) << c.text;
    }
}

TEST(PartitionDescriptor, PasswordBlockIsZeroPaddedAndClearedOnEachSet) {
    CRemovablePartitionDescriptor descriptor;
    descriptor.setPassword("0123456789abcdef");
    EXPECT_EQ(std::memcmp(descriptor.password(), "0123456789abcdef", 16), 0);
    // A password of exactly 16 characters fills the block, so the terminator must have a byte of
    // its own.
    EXPECT_EQ(descriptor.password()[16], '\0');
    // Set after a full-length password on purpose: without clearing, "23456789abcdef" would remain
    // behind "pw" and make a different block.
    descriptor.setPassword("pw");
    EXPECT_EQ(std::memcmp(descriptor.password(), "pw\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
    descriptor.setPassword(nullptr);
    EXPECT_EQ(std::memcmp(descriptor.password(), "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
}

TEST(PartitionDescriptor, TagIsCutToTenCharactersAndSizeIsKept) {
    CPartitionDescriptor descriptor("FIXEDDISKTAGS");
    EXPECT_STREQ(descriptor.typeTag(), "FIXEDDISKT");
    // A null tag must give empty text, so typeTag can be compared without a null check.
    CPartitionDescriptor none(nullptr);
    EXPECT_STREQ(none.typeTag(), "");
    descriptor.setSecureSize(64 * 1024 * 1024);
    EXPECT_EQ(descriptor.secureSize(), 64 * 1024 * 1024);
}

} // namespace
