/*
 * Fills FAT options with their defaults and stores the volume label as a fixed-size, zero-padded
 * field.
 */
#include "source/format/FormatOptions.h"

#include <cstring>

CFormatOptions::CFormatOptions() : CFormatOptionsBase(kFAT) {}

void CFormatOptions::prepareImages(unsigned char*, std::vector<CSectorImage>&) {}

const char* CFormatOptions::setVolumeLabel(const char* text) {
    std::memset(m_volumeLabel, 0, kLabelSize);
    // Null or empty text leaves all 11 bytes zero; a longer text is cut.
    for (std::size_t i = 0; text != nullptr && i < kLabelSize && text[i] != 0; ++i)
        m_volumeLabel[i] = text[i];
    m_labelSet = true;
    return m_volumeLabel;
}
