/*
 * Carries the choices for one format run from the caller to the formatter. The base class holds a
 * kind that can be checked before the concrete type is used, plus a hook that receives the sector
 * images. The derived class adds the FAT settings as plain values with defaults. Its image and
 * label getters return pointers into the object, so they are valid only while it lives.
 */
#pragma once
#include <cstdint>
#include <vector>

using CSectorImage = std::vector<unsigned char>;

// How a volume is to be laid out; the kind says which file system.
class CFormatOptionsBase {
public:
    static constexpr int kFAT = 1;

    explicit CFormatOptionsBase(int kind) : m_kind(kind) {}
    virtual ~CFormatOptionsBase() = default;
    // A last look at the images before they are written.
    virtual void prepareImages(unsigned char* mbrImage, std::vector<CSectorImage>& bootSectors) = 0;

    int kind() const { return m_kind; }

private:
    // Set once by the constructor; there is no setter, so a kind check stays true for the object's
    // lifetime.
    int m_kind;
};

class CFormatOptions : public CFormatOptionsBase {
public:
    static constexpr std::size_t kSectorSize = 512;
    static constexpr std::size_t kLabelSize = 11;

    CFormatOptions();

    void prepareImages(unsigned char* mbrImage, std::vector<CSectorImage>& bootSectors) override;

    bool useMbrImage() const { return m_useMbrImage; }
    bool useBootSectorImage() const { return m_useBootSectorImage; }
    const unsigned char* mbrImage() const { return m_mbrImage; }
    const unsigned char* bootSectorImage() const { return m_bootSectorImage; }
    bool keepExistingLayout() const { return m_keepExistingLayout; }
    void setKeepExistingLayout(bool keep) { m_keepExistingLayout = keep; }
    bool activePartition() const { return m_activePartition; }
    void setActivePartition(bool active) { m_activePartition = active; }
    // Read at most kLabelSize bytes: a label of 11 characters fills the array and leaves no
    // terminating zero.
    const char* volumeLabel() const { return m_volumeLabel; }
    // Copies at most 11 characters, zero-pads a shorter text and sets the label-set flag.
    const char* setVolumeLabel(const char* text);
    bool labelSet() const { return m_labelSet; }
    bool useOwnGeometry() const { return m_useOwnGeometry; }
    std::uint8_t heads() const { return m_heads; }
    std::uint16_t partitionStart() const { return m_partitionStart; }

private:
    bool m_useMbrImage = false;
    bool m_useBootSectorImage = false;
    unsigned char m_mbrImage[kSectorSize] = {};
    unsigned char m_bootSectorImage[kSectorSize] = {};
    bool m_keepExistingLayout = true;
    bool m_activePartition = true;
    char m_volumeLabel[kLabelSize] = {};
    // True from the start, so the flag alone does not show that setVolumeLabel was called.
    bool m_labelSet = true;
    bool m_useOwnGeometry = false;
    std::uint8_t m_heads = 0;
    std::uint16_t m_partitionStart = 0;
};
