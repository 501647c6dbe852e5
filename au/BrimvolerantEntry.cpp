#include "Brimvolerant.h"

// Exported under the name the bundle's Info.plist gives (kAuFactoryFunction).
extern "C" __attribute__((visibility("default"))) OSStatus brimAudioUnitEntry(ComponentParameters* params,
                                                                               void* storage)
    __asm__(BRIM_AU_FACTORY);

OSStatus brimAudioUnitEntry(ComponentParameters* params, void* storage) {
  return ComponentEntryPoint<Brimvolerant>::Dispatch(params, storage);
}
