/* A program written against the installed library: asks a projector for its power, input and
 * name and switches its input. Prints what it read; exits non-zero when a call fails. */
#include <beaconet/Beaconet.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s HOST PORT\n", argv[0]);
        return 2;
    }
    int32_t power = -1, type = 0, number = 0;
    char* name = NULL;
    PJLInit();
    PJLSetRecvTimeOut(10); /* gives back the time-out in milliseconds */
    if (PJLConnect(argv[1], (int32_t)atoi(argv[2])) != 0) {
        fprintf(stderr, "no connection\n");
        return 1;
    }
    int failed = PJLGetPowerStatus(&power) != 0 || PJLGetInput(&type, &number) != 0 ||
                 PJLGetName(&name) != 0 || PJLChangeInput(3, 1) != 0;
    if (!failed) {
        printf("power %d input %d%d name %s\n", (int)power, (int)type, (int)number, name);
    }
    PJLDisconnect();
    PJLDestroy();
    return failed;
}
