// The resources of the plug-in's property pages and dialogs: control ids,
// string-table ids and the dialog templates (added to the plug-in module's
// resources when the library loads).
#pragma once

namespace ViewResources {

// Property container.
constexpr int IDC_PROPERTY_AREA = 37100, IDC_GET = 37101, IDC_SET = 37102;
// Markers page and marker page.
constexpr int IDC_MARKERS_READ = 37110, IDC_MARKERS_WRITE = 37111, IDC_MARKERS_LIST = 37112;
constexpr int IDC_MARKER_NAME = 37120, IDC_MARKER_POS = 37121, IDC_MARKER_POS_UNIT = 37122,
              IDC_MARKER_NMEAS = 37123, IDC_MARKER_ACC = 37124, IDC_MARKER_ACC_UNIT = 37125,
              IDC_MARKER_ERR3D_TXT = 37126, IDC_MARKER_ERR3D = 37127, IDC_MARKER_ERR3D_UNIT = 37128,
              IDC_MARKER_ERR2D_TXT = 37129, IDC_MARKER_ERR2D = 37130, IDC_MARKER_ERR2D_UNIT = 37131;
// Statistics and history pages.
constexpr int IDC_SENSOR_NAME = 37140, IDC_RECORDING_TIME = 37141, IDC_NUMBER_FRAMES = 37142,
              IDC_NUMBER_MEASURING_POINTS = 37143, IDC_HISTORY = 37150;
// Virtual-scan creation dialog.
constexpr int IDC_VSCANS_COUNT = 37160, IDC_VSCANS_COUNT_INFO = 37161, IDC_VSCANS_BASE_NAME = 37162,
              IDC_VSCANS_POINTS_FROM = 37163, IDC_VSCANS_SLIDER_RESOLUTION = 37164, IDC_VSCANS_NUMCOLS = 37165,
              IDC_VSCANS_NUMROWS = 37166, IDC_VSCANS_INTERPOLATE = 37167;
constexpr unsigned IDI_INFO = 37170;

// String table.
constexpr unsigned IDS_HISTORY_DATE = 53112, IDS_HISTORY_DETAILS = 53113, IDS_HISTORY_OPERATION = 53114;
constexpr unsigned IDS_PROGRESS_VIRTUAL_SCANS = 53240, IDS_CREATE_VIRTUAL_SCANS_SUCC = 53241,
                   IDS_VSCANS_ONE_SCAN = 53243, IDS_VSCANS_ALL_SCANS = 53244, IDS_VSCANS_INFO = 53245,
                   IDS_MARKER_FILES_EXIST = 53246;

} // namespace ViewResources
