#pragma once
// The request handed to configureDiskPartitions: type tag, password, hint, size of the secure
// area and the labels of both volumes, in fixed-size fields that are always terminated.

class CPartitionDescriptor {
public:
    static constexpr int kTypeTagChars = 10;
    static constexpr int kPasswordBytes = 16;
    static constexpr int kHintChars = 32;
    static constexpr int kLabelChars = 11;

    explicit CPartitionDescriptor(const char* typeTag);
    // The password is wiped with the descriptor.
    virtual ~CPartitionDescriptor();
    CPartitionDescriptor(const CPartitionDescriptor&) = default;
    CPartitionDescriptor& operator=(const CPartitionDescriptor&) = default;

    // Up to 16 characters; a 16-character password fills the block without a terminator
    // inside it, and the zero byte that follows the block ends it.
    void setPassword(const char* text);
    void setHint(const char* text);
    void setSecureSize(int bytes) { m_secureSize = bytes; }
    void setSecureLabel(const char* text);
    void setPublicLabel(const char* text);

    const char* typeTag() const { return m_typeTag; }
    // The 16-byte password block, zero-padded.
    const char* password() const { return m_password; }
    const char* hint() const { return m_hint; }
    int secureSize() const { return m_secureSize; }
    const char* secureLabel() const { return m_secureLabel; }
    const char* publicLabel() const { return m_publicLabel; }

private:
    char m_typeTag[kTypeTagChars + 1];
    char m_password[kPasswordBytes + 1];
    char m_hint[kHintChars + 1];
    int m_secureSize;
    char m_secureLabel[kLabelChars + 1];
    char m_publicLabel[kLabelChars + 1];
};

// The only form configureDiskPartitions accepts: type tag "REMOVABLE".
class CRemovablePartitionDescriptor : public CPartitionDescriptor {
public:
    CRemovablePartitionDescriptor() : CPartitionDescriptor("REMOVABLE") {}
};
