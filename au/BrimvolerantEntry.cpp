#include "AUPlugInDispatch.h"
#include "Brimvolerant.h"

extern "C" __attribute__((visibility("default"))) OSStatus BrimvolerantEntry(ComponentParameters* params,
                                                                              void* storage) {
  return ComponentEntryPoint<Brimvolerant>::Dispatch(params, storage);
}

// The factory the bundle's Info.plist names: its methods lead into the entry above.
extern "C" __attribute__((visibility("default"))) AudioComponentPlugInInterface* BrimvolerantFactory(
    const AudioComponentDescription* description) {
  return AUPlugInFactory<&BrimvolerantEntry>::Factory(description);
}
