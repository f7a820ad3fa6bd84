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

    // Up to 16 bytes; a 16-byte password fills the block without a terminator inside it,
    // and the zero byte that follows the block ends it. A longer text keeps its first 16
    // bytes and marks the descriptor overlong.
    void setPassword(const char* text);
    // Up to 32 bytes; a longer text keeps its first 32 and marks the descriptor overlong.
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
    // A password or hint was longer than its field: the device would keep a cut text (a
    // password that could split a double-byte character and never open the area again), so
    // configureDiskPartitions refuses such a descriptor.
    bool overlong() const { return m_passwordOverlong || m_hintOverlong; }

private:
    char m_typeTag[kTypeTagChars + 1];
    char m_password[kPasswordBytes + 1];
    char m_hint[kHintChars + 1];
    int m_secureSize;
    char m_secureLabel[kLabelChars + 1];
    char m_publicLabel[kLabelChars + 1];
    bool m_passwordOverlong = false;
    bool m_hintOverlong = false;
};

// The only form configureDiskPartitions accepts: type tag "REMOVABLE".
class CRemovablePartitionDescriptor : public CPartitionDescriptor {
public:
    CRemovablePartitionDescriptor() : CPartitionDescriptor("REMOVABLE") {}
};
