/*
 * Defines the process-wide open lock; storing into a null instance does nothing.
 */
#include "ComponentBase.h"

std::mutex ComponentBase::sComponentOpenMutex;

void SetComponentInstanceStorage(ComponentInstance instance, void* storage) {
  if (instance != nullptr) {
    instance->storage = storage;
  }
}
