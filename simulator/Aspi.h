#pragma once
// The Windows Me access path: the ASPI layer "wnaspi32.dll" that the seam provides.
// Adapter 0 is empty; each volume on the bus when the layer loads is an adapter of its own
// from 1 on (the CD-ROM volume of a device first). SendASPI32Command takes the 80-byte
// SRB_ExecSCSICmd:
//   0 Cmd (2); 1 Status; 2 HaId; 3 Flags (0x08 in, 0x10 out, 0x40 post an event); 8 Target;
//   9 Lun; 12 BufLen; 16 BufPointer; 20 SenseLen; 21 CDBLen; 22 HaStat; 23 TargStat;
//   24 PostProc (an event); 48 CDB (16 bytes); 64 the sense area.
// Status: 0 pending, 1 done, 4 error (TargStat 2: CHECK CONDITION), 0x80 bad command,
// 0x81 no such adapter, 0x82 no device (gone).
#include <windows.h>

#include <string>
#include <vector>

#include "simulator/Machine.h"

namespace simulator {

struct AspiAdapter {
    std::string serial;
    uint64_t generation = 0;
    char letter = 0;
    bool cdrom = false;
};

// Adapters 1, 2, ... as the layer sees the bus now (index 0 of the result is adapter 1).
std::vector<AspiAdapter> AspiAdapters(const Machine& machine);
// GetASPI32SupportInfo: 0x0100 plus the adapter count, or 0xE800 (no adapters).
DWORD AspiSupportInfo(const MachineConfig& config, size_t devices);
// One SRB; the request completes on the layer's worker thread unless atOnce. Returns the
// status.
DWORD AspiExecute(const Machine& machine, const std::vector<AspiAdapter>& adapters, uint8_t* srb,
                  bool atOnce);

} // namespace simulator
