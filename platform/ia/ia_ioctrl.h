// The ISP control call and its records.
#pragma once
#include "technic/QxTypes.h"

// ISP commands. Image parameters use the numbers of the key-command map's command column;
// only the commands the controller names itself are listed here.
enum ia_cmd_e : u32 {
    IA_CMD_UI_EXPOSE_MODE = 16,
    IA_CMD_UI_IRIS_POSITION = 82,
    IA_CMD_UI_DN_STATE = 153,
    IA_CMD_UI_MIRROR = 2384,
    IA_CMD_UI_BEAWAY = 2385,
    IA_CMD_UI_CAMERA_VERSION = 2496,
    IA_CMD_UI_SENSOR_CHECK = 2816,
    IA_CMD_DYNAMIC_PARAMS_CMDS_GET = 4112,
};

// ISP options.
enum : u32 {
    IA_CMD_OPT_SET = 0,
    IA_CMD_OPT_GET = 1,
    IA_CMD_OPT_GET_PARAM_RNAGE = 2,
    IA_CMD_OPT_CORRECT_PARAM = 3,
    IA_CMD_OPT_GET_EXEC_STATUS = 4,
};

enum { IA_DNA_CMD_MAX = 16, IA_DNA_ITEM_MAX = 64, IA_VERSION_TEXT_LEN = 50 };

// The commands whose allowed values the ISP reports (option 1 of 4112).
struct dnaCmdList {
    u32 cmd_cnt;
    u32 cmd_list[IA_DNA_CMD_MAX];
};

// One command's range (option 2). kind 0: `item` lists the allowed values; otherwise the
// range is lowest..highest and `item` is not used.
struct ia_dynamic_params_attr_st {
    u32 kind;
    s32 def_value;
    s32 min_value;
    s32 max_value;
    u32 items_cnt;
    s32 item[IA_DNA_ITEM_MAX];
};

// Day/night thresholds: data of commands 145, 146 and 154.
struct dn_thr_st {
    u32 d2n_thr;
    u32 n2d_thr;
    u32 dn_sensitivity;
};

// Day/night switching times: data of commands 149 to 152.
struct dn_time_st {
    u32 d2n_hour;
    u32 d2n_min;
    u32 n2d_hour;
    u32 n2d_min;
};

// channel is 0-based. 0 on success.
int ia_ioctrl_v2(int channel, ia_cmd_e cmd, u32 option, void* data);
