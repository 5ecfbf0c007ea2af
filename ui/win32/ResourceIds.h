#pragma once

// Shared by the resource script and the dialog code, so plain macros only.
#define IDD_MAIN_DIALOG 101
#define IDT_REPAIR 103
#define IDI_KESTAVO 107

#define IDC_BASIC_FILE 1000
#define IDC_POSTFIX 1001
#define IDC_CURRENT_FILE 1002
#define IDC_START_STOP 1003
#define IDC_STATUS_LIST 1004
