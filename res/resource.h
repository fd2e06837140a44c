/*
 * Identifiers shared by the resource script and the dialog code: the dialog
 * template, its controls, and the icon and bitmap resources.
 */
#pragma once

#define IDD_MAIN_DIALOG 100

#define IDC_REPORT_BOX 4001
#define IDC_STATUS_BAR 4002
#define IDC_MODEL_LABEL 4003
#define IDC_MODEL_FIELD 4004
#define IDC_SERIAL_LABEL 4005
#define IDC_SERIAL_FIELD 4006
#define IDC_GET_DATA 4008
#define IDC_VERSION_FIELD 4009
#define IDC_VERSION_LABEL 4010
#define IDC_CRUM_FIELD 4011
#define IDC_CRUM_LABEL 4012
#define IDC_GROUP_BOX 4013
#define IDC_OPEN_REPORT 4014

#define IDI_APP_ICON 8001
#define IDB_BANNER 8002
