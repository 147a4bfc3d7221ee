/* Compiled as C: the public header must stay a plain C header. */
#include "beaconet/Beaconet.h"

int BeaconetHeaderPairBytes(void);

/* Both pair types are two 32-bit integers, as callers lay them out. */
int BeaconetHeaderPairBytes(void) {
    int32_t (*query)(PJLInputPair**, int32_t*) = PJLGetAvailableInputList;
    return query != 0 ? (int)(sizeof(PJLInputPair) + sizeof(PJLLampPair)) : -1;
}
