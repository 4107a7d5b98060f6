/*
 * Gives the sort template a compiled form taking a plain comparison function.
 */
#include "core/bList.h"

void bNodeList::Sort(bList* list, InOrderFunction inOrder) {
    bNodeList::SortWith(list, inOrder);
}
