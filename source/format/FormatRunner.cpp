#include "source/format/FormatRunner.h"

#include "source/base/ResultCodes.h"
#include "source/apibase/OperationCallback.h"
#include "source/format/FATFormatter.h"
#include "source/format/FormatOptions.h"

int CFormatRunner::format(CDeviceHandle& handle, CFormatOptionsBase& options,
                          COperationCallback* callback, CSectorAccess* sectorAccess) {
    auto* fatOptions = dynamic_cast<CFormatOptions*>(&options);
    if (options.kind() != CFormatOptionsBase::kFAT || fatOptions == nullptr)
        return result::kInvalidArgument;
    CSafeCallback safe(callback);
    CFATFormatter formatter(handle, &safe, sectorAccess);
    return formatter.format(*fatOptions);
}
