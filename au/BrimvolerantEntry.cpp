#include "Brimvolerant.h"

extern "C" __attribute__((visibility("default"))) OSStatus BrimvolerantEntry(ComponentParameters* params,
                                                                              void* storage) {
  return ComponentEntryPoint<Brimvolerant>::Dispatch(params, storage);
}
