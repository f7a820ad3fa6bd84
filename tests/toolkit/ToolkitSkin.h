#pragma once

// Resource ids of the toolkit tests' own dialogs and images.
#define IDD_LAYOUT_TEST 300
#define IDD_BUTTON_TEST 301
#define IDC_PLAIN 1001
#define IDC_RIGHT 1002
#define IDC_FOLLOWER 1003
#define IDC_KEEP_LEFT 1004
#define IDC_WIDE 1005
#define IDC_COMBO 1006
#define IDC_STRETCH 1007
#define IDC_LABEL 1008
#define IDC_CHECK 1101
#define IDC_RADIO1 1102
#define IDC_RADIO2 1103
#define IDC_RADIO3 1104
#define IDC_PUSH 1105
#define IDC_DEFAULT 1106
#define IDC_NOT_IN_TEMPLATE 1999
#define IDG_SHORT 191
#define IDG_LONG 175
#define IDG_IMAGE 176
