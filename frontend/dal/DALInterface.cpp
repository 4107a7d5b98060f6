/*
 * Supplies the behaviour a sub-layer inherits for the operations it does not override. Reads,
 * writes and adds answer false and leave the caller's output untouched, so a layer that overrides
 * GetInt alone still refuses floats and strings. ExecuteCommand is the exception: it does real
 * work by default, testing the command for null before running it.
 */
#include "frontend/dal/DALInterface.h"

bool DALInterface::IsAvailable(DALDataId, int, int, int) {
    return true;
}
bool DALInterface::GetFloat(DALDataId, float*, int, int, int) {
    return false;
}
bool DALInterface::SetFloat(DALDataId, float, int, int, int) {
    return false;
}
bool DALInterface::AddFloat(DALDataId, float, int, int, int) {
    return false;
}
bool DALInterface::FloatOp4(DALDataId, float, int, int, int) {
    return false;
}
bool DALInterface::GetInt(DALDataId, int*, int, int, int) {
    return false;
}
bool DALInterface::SetInt(DALDataId, int, int, int, int) {
    return false;
}
bool DALInterface::AddInt(DALDataId, int, int, int, int) {
    return false;
}
bool DALInterface::IntOp4(DALDataId, int, int, int, int) {
    return false;
}
bool DALInterface::GetString(DALDataId, char*, int, int, int, int) {
    return false;
}
bool DALInterface::SetString(DALDataId, const char*, int, int, int, int) {
    return false;
}
bool DALInterface::GetDefaultInt(DALDataId, int*, int, int, int) {
    return false;
}
bool DALInterface::GetDefaultFloat(DALDataId, float*, int, int, int) {
    return false;
}

bool DALInterface::ExecuteCommand(DLCommandObject* command) {
    return command != nullptr && command->Execute();
}

void DALInterface::FinishCommand(DLCommandObject*) {}
