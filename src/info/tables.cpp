/*
 * tables.cpp --
 *
 *	The constant tables of driver information categories.
 */

#include "pelmara.h"
