/*
 * Gives the default answer of an exception without a description: empty text, FALSE.
 */
#include "framework/CException.h"

BOOL CException::GetErrorMessage(char* buffer, UINT size, UINT* helpContext) const {
    if (helpContext)
        *helpContext = 0;
    if (buffer && size > 0)
        buffer[0] = '\0';
    return FALSE;
}
