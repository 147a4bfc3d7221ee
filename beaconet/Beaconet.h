/*
 * Beaconet: a PJLink client library (class 1 commands and the vendor extension commands).
 *
 * One projector at a time, one connection per process; the functions must not be called from
 * two threads at once. Every function returns a signed 32-bit result code:
 *    0      success
 *    1..4   the projector answered ERR1..ERR4
 *   10      the projector answered ERRA (authorization error)
 *   -1      no valid reply or greeting (also a receive error or time-out)
 *    2      also: a parameter or reply the library refuses (nothing is sent for a parameter)
 *   >10000  a socket error number from opening the connection (Winsock numbering:
 *           10060 timed out, 10061 refused, 10051/10065 unreachable, 11001 host not found)
 *
 * Opening a connection waits at most the receive time-out (PJLSetRecvTimeOut), or 21 seconds
 * while none is set, and then gives 10060.
 *
 * Arrays and texts handed out belong to the library: read them, never free them. They stay
 * valid until the same query is called again or until PJLDestroy.
 *
 * The functions are listed in the order of their export ordinals (1 PJLAuto .. 59 PJLZoom).
 */
#ifndef BEACONET_BEACONET_H
#define BEACONET_BEACONET_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

/* {input type, input number} */
typedef struct PJLInputPair {
    int32_t type;
    int32_t number;
} PJLInputPair;

/* {lamp hours, lamp on (1) or off (0)} */
typedef struct PJLLampPair {
    int32_t hours;
    int32_t on;
} PJLLampPair;

/* Vendor commands: "up/down" arguments send U when non-zero and D when 0, "character"
 * arguments send their low byte, "number" arguments their decimal text. A parameter longer
 * than 4 characters or holding a control character is refused with 2. */

int32_t PJLAuto(int32_t character);                            /*  1 TAUT */
int32_t PJLBLevel(int32_t up);                                 /*  2 TBLV */
int32_t PJLBlackboardMode(int32_t number);                     /*  3 TBBM */
int32_t PJLBrightness(int32_t up);                             /*  4 TBRI */
int32_t PJLChangeInput(int32_t type, int32_t number);          /*  5 INPT */
int32_t PJLClamp1(int32_t up);                                 /*  6 TCL1 */
int32_t PJLClamp2(int32_t up);                                 /*  7 TCL2 */
int32_t PJLColor(int32_t up);                                  /*  8 TCOL */
int32_t PJLConnect(const char* host, int32_t port);            /*  9 */
int32_t PJLConnectWithPassword(const char* host, int32_t port, /* 10 */
                               const char* password);
int32_t PJLContrast(int32_t up);   /* 11 TCON */
int32_t PJLDestroy(void);          /* 12 */
int32_t PJLDisconnect(void);       /* 13 */
int32_t PJLEqualizer(int32_t up);  /* 14 TEQU */
int32_t PJLFocus(int32_t up);      /* 15 TFCS */
int32_t PJLFreeze(int32_t number); /* 16 TFRZ */
int32_t PJLFrequency(int32_t up);  /* 17 TFRQ */
int32_t PJLGLevel(int32_t up);     /* 18 TGLV */
/* PJLGetAvailableInputList ADDS the number of pairs it read to *count instead of setting it:
 * set *count to 0 before every call, or a reused count runs past the end of *list. */
int32_t PJLGetAvailableInputList(PJLInputPair** list, int32_t* count); /* 19 INST */
int32_t PJLGetClss(int32_t* pjlinkClass);                              /* 20 CLSS */
int32_t PJLGetErrorStatus(int32_t** digits, uint32_t* length);         /* 21 ERST */
int32_t PJLGetInf1(char** text);                                       /* 22 INF1 */
int32_t PJLGetInf2(char** text);                                       /* 23 INF2 */
int32_t PJLGetInfo(char** text);                                       /* 24 INFO */
int32_t PJLGetInput(int32_t* type, int32_t* number);                   /* 25 INPT */
int32_t PJLGetLampStatus(PJLLampPair** list, int32_t* count);          /* 26 LAMP */
int32_t PJLGetMuteStatus(int32_t* state);                              /* 27 AVMT */
int32_t PJLGetName(char** text);                                       /* 28 NAME */
int32_t PJLGetPowerStatus(int32_t* status);                            /* 29 POWR */
int32_t PJLHKeystone(int32_t up);                                      /* 30 THKS */
int32_t PJLHPosition(int32_t up);                                      /* 31 THPO */
int32_t PJLInit(void);                                                 /* 32 */
int32_t PJLIsAuthorizationRequired(void);                              /* 33 */
int32_t PJLLampPower(int32_t character);                               /* 34 TLPW */
int32_t PJLMute(int32_t type, int32_t on);                             /* 35 AVMT */
int32_t PJLNoiseReduction(int32_t number);                             /* 36 TNSR */
int32_t PJLNtscMode(int32_t character);                                /* 37 TNTS */
int32_t PJLOsd(int32_t number);                                        /* 38 TOSD */
int32_t PJLPhase(int32_t up);                                          /* 39 TPHA */
int32_t PJLPip(int32_t number);                                        /* 40 TPIP */
int32_t PJLPipPosition(int32_t number);                                /* 41 TPPP */
int32_t PJLPipSize(int32_t character);                                 /* 42 TPPS */
int32_t PJLPower(int32_t on);                                          /* 43 POWR */
int32_t PJLProjectionMode(int32_t number);                             /* 44 TPJM */
int32_t PJLRLevel(int32_t up);                                         /* 45 TRLV */
int32_t PJLResize(int32_t character);                                  /* 46 TRSZ */
int32_t PJLScreenSize(int32_t character);                              /* 47 TSCS */
int32_t PJLSetPictureMode(int32_t character);                          /* 48 TPIC */
int32_t PJLSetRecvTimeOut(int32_t seconds);                            /* 49 */
int32_t PJLSharpness(int32_t up);                                      /* 50 TSHA */
int32_t PJLSplit(int32_t number);                                      /* 51 TSPL */
int32_t PJLSplitSize(int32_t character);                               /* 52 TSPS */
int32_t PJLSubInput(const char* text);                                 /* 53 TSBI */
int32_t PJLSwap(int32_t number);                                       /* 54 TSWP */
int32_t PJLTint(int32_t up);                                           /* 55 TTIN */
int32_t PJLVKeystone(int32_t up);                                      /* 56 TVKS */
int32_t PJLVPosition(int32_t up);                                      /* 57 TVPO */
int32_t PJLVolume(int32_t up);                                         /* 58 TVOL */
int32_t PJLZoom(int32_t up);                                           /* 59 TZOM */

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}
#endif

#endif /* BEACONET_BEACONET_H */
