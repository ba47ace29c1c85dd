// The built-in functions scripts call with `trap N`: number, kind, name and
// argument count, in table order. This list is the one description of the
// table; the dispatcher's rows, the enum of numbers and the checks of the
// game header are derived from it.
//
// Kind 0 rows are pure computations after which the slice goes on; kind 1
// rows touch devices, files, threads, time or the machine, and end the slice.
// An argument count of -1 marks a variadic built-in, which is never checked.
#pragma once

// clang-format off
#define TAMRIS_BUILTINS(X) \
  X(  0, 1, jump,               1) \
  X(  1, 1, call,               1) \
  X(  2, 1, exit,               0) \
  X(  3, 1, setjmp,             1) \
  X(  4, 1, longjmp,            2) \
  X(  5, 1, thd_begin,          4) \
  X(  6, 1, thd_end,            1) \
  X(  7, 1, thd_suspend,        1) \
  X(  8, 1, thd_resume,         1) \
  X(  9, 1, sleep,              1) \
  X( 10, 1, ini_seti,           4) \
  X( 11, 1, ini_sets,           4) \
  X( 12, 1, ini_geti,           4) \
  X( 13, 1, ini_gets,           6) \
  X( 14, 1, pal_map,            1) \
  X( 15, 1, pal_load,           4) \
  X( 16, 1, pal_set,            2) \
  X( 17, 1, pal_get,            1) \
  X( 18, 1, pal_sets,           3) \
  X( 19, 1, pal_gets,           3) \
  X( 20, 1, pal_change,         0) \
  X( 21, 1, getpixel,           3) \
  X( 22, 1, rgbtohsv,           1) \
  X( 23, 1, hsvtorgb,           1) \
  X( 24, 1, gclip,              2) \
  X( 25, 1, ginit,              0) \
  X( 26, 1, galloc,             4) \
  X( 27, 1, gfree,              1) \
  X( 28, 1, gload,              2) \
  X( 29, 1, gsave,              3) \
  X( 30, 1, gcopy,              6) \
  X( 31, 1, gblit,              6) \
  X( 32, 1, gblita,             6) \
  X( 33, 1, gclear,             3) \
  X( 34, 1, gfill,              6) \
  X( 35, 1, gline,              6) \
  X( 36, 1, gpoly,              4) \
  X( 37, 1, gattach,            2) \
  X( 38, 1, gdetach,            1) \
  X( 39, 1, ggetpal,            4) \
  X( 40, 1, gsetpal,            4) \
  X( 41, 1, ginfo,              2) \
  X( 42, 1, dload,              5) \
  X( 43, 1, dcopy,              5) \
  X( 44, 1, p3d_tex,            1) \
  X( 45, 1, p3d_init,           4) \
  X( 46, 1, p3d_uninit,         0) \
  X( 47, 1, p3d_load,           1) \
  X( 48, 1, p3d_free,           1) \
  X( 49, 1, p3d_normal,         1) \
  X( 50, 1, p3d_clear,          0) \
  X( 51, 1, p3d_view,           2) \
  X( 52, 1, p3d_env,            3) \
  X( 53, 1, p3d_light,          4) \
  X( 54, 1, p3d_material,       3) \
  X( 55, 1, p3d_setobj,         3) \
  X( 56, 1, p3d_render,         0) \
  X( 57, 0, sp_flag,            1) \
  X( 58, 1, sp_init,            1) \
  X( 59, 1, sp_setbg,           1) \
  X( 60, 0, sp_getbg,           0) \
  X( 61, 1, sp_redraw,          1) \
  X( 62, 0, sp_set,             7) \
  X( 63, 0, sp_reset,           1) \
  X( 64, 0, sp_link,            2) \
  X( 65, 0, sp_unlink,          1) \
  X( 66, 1, sp_draw,            2) \
  X( 67, 0, sp_bgorg,           2) \
  X( 68, 0, sp_org,             3) \
  X( 69, 1, sp_sort,            2) \
  X( 70, 0, sp_rect,            2) \
  X( 71, 1, hit_init,           1) \
  X( 72, 1, hit_set,            5) \
  X( 73, 1, hit_reset,          1) \
  X( 74, 1, hit_check,          1) \
  X( 75, 1, hit_rect,           2) \
  X( 76, 1, hit_point,          3) \
  X( 77, 1, setorg,             2) \
  X( 78, 1, vpage,              1) \
  X( 79, 1, apage,              1) \
  X( 80, 1, update,             1) \
  X( 81, 1, font_list,          2) \
  X( 82, 1, font_use,           1) \
  X( 83, 1, font_set,           2) \
  X( 84, 1, font_get,           2) \
  X( 85, 1, font_abc,           3) \
  X( 86, 1, font_kern,          2) \
  X( 87, 1, gtext,              5) \
  X( 88, 1, gtextf,            -1) \
  X( 89, 1, drt_init,           0) \
  X( 90, 1, drt_set,            1) \
  X( 91, 1, drt_copy,           5) \
  X( 92, 1, midi_load,          1) \
  X( 93, 1, midi_free,          0) \
  X( 94, 1, midi_play,          1) \
  X( 95, 1, midi_stop,          1) \
  X( 96, 1, midi_pause,         0) \
  X( 97, 1, midi_replay,        0) \
  X( 98, 1, midi_setvol,        1) \
  X( 99, 1, midi_getvol,        0) \
  X(100, 1, midi_isplay,        0) \
  X(101, 1, midi_getpos,        0) \
  X(102, 1, midi_repeat,        1) \
  X(103, 1, snd_load,           2) \
  X(104, 1, snd_loads,          2) \
  X(105, 1, snd_free,           1) \
  X(106, 1, snd_play,           2) \
  X(107, 1, snd_stop,           1) \
  X(108, 1, snd_pause,          1) \
  X(109, 1, snd_replay,         1) \
  X(110, 1, snd_setvol,         2) \
  X(111, 1, snd_getvol,         1) \
  X(112, 1, snd_setpan,         2) \
  X(113, 1, snd_getpan,         1) \
  X(114, 1, snd_setfreq,        2) \
  X(115, 1, snd_getfreq,        1) \
  X(116, 1, snd_isplay,         1) \
  X(117, 1, snd_setloop,        2) \
  X(118, 1, snd_setpos,         2) \
  X(119, 1, snd_getpos,         1) \
  X(120, 1, snd_getlen,         1) \
  X(121, 1, snd_gettext,        2) \
  X(122, 1, snd_setmargin,      1) \
  X(123, 1, snd_setchorus,      2) \
  X(124, 1, snd_setcompressor,  2) \
  X(125, 1, snd_setdistortion,  2) \
  X(126, 1, snd_setecho,        2) \
  X(127, 1, snd_setflanger,     2) \
  X(128, 1, snd_setgargle,      2) \
  X(129, 1, snd_setparameq,     2) \
  X(130, 1, snd_setreverb,      2) \
  X(131, 1, cd_play,            2) \
  X(132, 1, cd_stop,            1) \
  X(133, 1, cd_pause,           0) \
  X(134, 1, cd_replay,          0) \
  X(135, 1, cd_setvol,          1) \
  X(136, 1, cd_getvol,          0) \
  X(137, 1, cd_isplay,          0) \
  X(138, 1, cd_getpos,          1) \
  X(139, 1, cd_getlen,          1) \
  X(140, 1, cd_repeat,          1) \
  X(141, 1, cd_eject,           0) \
  X(142, 1, media_open,         1) \
  X(143, 1, media_close,        0) \
  X(144, 1, media_play,         0) \
  X(145, 1, media_stop,         0) \
  X(146, 1, media_pause,        0) \
  X(147, 1, media_replay,       0) \
  X(148, 1, media_isplay,       0) \
  X(149, 1, media_repeat,       1) \
  X(150, 1, media_size,         1) \
  X(151, 1, media_setvol,       1) \
  X(152, 1, getkey,             1) \
  X(153, 1, getjoy,             2) \
  X(154, 1, getmouse,           1) \
  X(155, 1, getpoint,           1) \
  X(156, 1, cur_set,            1) \
  X(157, 1, cur_clip,           1) \
  X(158, 1, cur_setpos,         2) \
  X(159, 1, getcount,           1) \
  X(160, 1, setcount,           2) \
  X(161, 1, gettime,            1) \
  X(162, 1, fps,                0) \
  X(163, 1, reg_new,            2) \
  X(164, 1, reg_free,           1) \
  X(165, 1, reg_search,         7) \
  X(166, 1, reg_match,          6) \
  X(167, 1, match_new,          0) \
  X(168, 1, match_free,         1) \
  X(169, 1, match_clear,        1) \
  X(170, 1, pack_save,          3) \
  X(171, 1, pack_open,          1) \
  X(172, 1, pack_close,         1) \
  X(173, 1, pack_read,          3) \
  X(174, 1, pack_seek,          3) \
  X(175, 1, pack_size,          1) \
  X(176, 1, fopen,              2) \
  X(177, 1, fclose,             1) \
  X(178, 1, fread,              4) \
  X(179, 1, fwrite,             4) \
  X(180, 1, fseek,              3) \
  X(181, 1, ftell,              1) \
  X(182, 1, fgets,              3) \
  X(183, 1, fputs,              2) \
  X(184, 1, sysfile,            3) \
  X(185, 1, sysio,              1) \
  X(186, 1, mload,              3) \
  X(187, 1, malloc,             1) \
  X(188, 1, realloc,            2) \
  X(189, 1, free,               1) \
  X(190, 1, memcpy,             3) \
  X(191, 1, memmove,            3) \
  X(192, 1, memset,             3) \
  X(193, 1, memcmp,             3) \
  X(194, 1, memswap,            3) \
  X(195, 0, srand,              1) \
  X(196, 0, rand,               0) \
  X(197, 0, abs,                1) \
  X(198, 0, sgn,                1) \
  X(199, 0, tsin,               1) \
  X(200, 0, tcos,               1) \
  X(201, 0, tatan,              2) \
  X(202, 0, random,             0) \
  X(203, 0, fabs,               1) \
  X(204, 0, sqrt,               1) \
  X(205, 0, pow,                2) \
  X(206, 0, log,                1) \
  X(207, 0, exp,                1) \
  X(208, 0, floor,              1) \
  X(209, 0, ceil,               1) \
  X(210, 0, sin,                1) \
  X(211, 0, cos,                1) \
  X(212, 0, tan,                1) \
  X(213, 0, asin,               1) \
  X(214, 0, acos,               1) \
  X(215, 0, atan,               2) \
  X(216, 0, ftoa,               2) \
  X(217, 0, perlin_init,        2) \
  X(218, 0, perlin_noise,       3) \
  X(219, 0, bezier,             4) \
  X(220, 0, neville,            4) \
  X(221, 0, linear,             3) \
  X(222, 0, kf_setkey,          3) \
  X(223, 0, kf_calc,            2) \
  X(224, 0, kf_getindex,        3) \
  X(225, 0, kf_getkey,          4) \
  X(226, 1, find_first,         2) \
  X(227, 1, find_next,          2) \
  X(228, 1, find_close,         1) \
  X(229, 0, rc_empty,           1) \
  X(230, 0, rc_set,             5) \
  X(231, 0, rc_setwh,           5) \
  X(232, 0, rc_copy,            2) \
  X(233, 0, rc_move,            3) \
  X(234, 0, rc_intersect,       3) \
  X(235, 0, rc_union,           3) \
  X(236, 0, rc_inflate,         3) \
  X(237, 0, rc_in,              3) \
  X(238, 0, rc_check,           1) \
  X(239, 0, strlen,             1) \
  X(240, 0, strclen,            1) \
  X(241, 0, strcpy,             2) \
  X(242, 0, strncpy,            3) \
  X(243, 0, strcat,             2) \
  X(244, 0, strcmp,             2) \
  X(245, 0, strcmpi,            2) \
  X(246, 0, strlwr,             1) \
  X(247, 0, strupr,             1) \
  X(248, 0, strchr,             2) \
  X(249, 0, strtok,             2) \
  X(250, 0, strcspn,            2) \
  X(251, 0, strspn,             2) \
  X(252, 0, strstr,             2) \
  X(253, 0, strpbrk,            2) \
  X(254, 0, strdup,             1) \
  X(255, 0, strndup,            2) \
  X(256, 0, strtol,             3) \
  X(257, 0, strtoul,            3) \
  X(258, 0, strtof,             2) \
  X(259, 0, sprintf,           -1) \
  X(260, 0, splitpath,          5) \
  X(261, 0, makepath,           5) \
  X(262, 0, hash32,             1) \
  X(263, 1, dir_getpath,        2) \
  X(264, 1, dir_getcur,         1) \
  X(265, 1, dir_setcur,         1) \
  X(266, 1, dir_create,         1) \
  X(267, 1, dir_delete,         1) \
  X(268, 1, file_copy,          3) \
  X(269, 1, file_move,          2) \
  X(270, 1, file_delete,        1) \
  X(271, 1, file_size,          1) \
  X(272, 1, file_check,         1) \
  X(273, 1, file_getattr,       1) \
  X(274, 1, file_setattr,       2) \
  X(275, 1, file_gettime,       4) \
  X(276, 1, file_settime,       4) \
  X(277, 1, wallpaper,          2) \
  X(278, 1, shell,              3) \
  X(279, 1, exec,               1) \
  X(280, 1, getsystem,          1) \
  X(281, 1, setsystem,          2) \
  X(282, 1, mbox,               3) \
  X(283, 1, caption,            1) \
  X(284, 1, freemap,            5) \
  X(285, 1, smooth,             5) \
  X(286, 1, rotate,             6) \
  X(287, 1, tiled,              6) \
  X(288, 1, scroll,             4) \
  X(289, 1, noise,              3) \
  X(290, 1, slice,              3) \
  X(291, 1, gradation,          5) \
  X(292, 1, mosaic,             7) \
  X(293, 1, monotone,           4) \
  X(294, 1, blur,               6) \
  X(295, 1, fire,               2) \
  X(296, 1, ef_init,            5) \
  X(297, 1, ef_free,            1) \
  X(298, 1, ef_copy,            1) \
  X(299, 1, ef_info,            2) \
  X(300, 1, ef_rotate,          5) \
  X(301, 1, ef_tunnel,          4) \
  X(302, 1, ef_land,            5) \
  X(303, 1, ef_ball,            5) \
  X(304, 1, ef_whirl,           2) \
  X(305, 1, ef_raster,          4) \
  X(306, 1, ef_blob,            5) \
  X(307, 1, ef_water,           2) \
  X(308, 1, ef_clear,           1) \
  X(309, 1, ef_lens,            5) \
  X(310, 1, key_init,           0) \
  X(311, 1, key_get,            0) \
  X(312, 1, clip_write,         1) \
  X(313, 1, clip_read,          2) \
  X(314, 1, net_open,           2) \
  X(315, 1, net_close,          0) \
  X(316, 1, net_send,           3) \
  X(317, 1, net_recv,           3) \
  X(318, 1, net_state,          0) \
  X(319, 1, crc16,              2) \
  X(320, 1, crc32,              2) \
  X(321, 1, dll_load,           1) \
  X(322, 1, dll_unload,         1) \
  X(323, 1, dll_proc,           2) \
  X(324, 1, dll_call,          -1) \
  X(325, 1, log_clear,          0) \
  X(326, 1, log_out,           -1) 
// clang-format on
