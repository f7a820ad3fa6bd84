/*
 * Numbers by which the framework tests load their dialog, controls and string.
 */
#pragma once

#define IDD_FORM 400
#define IDC_NAME 401
#define IDC_AGREE 402
#define IDC_OWNER_DRAWN 403
#define IDS_GREETING 410
