/*
 * Shared test helpers for sources that enumerate entries and answer existence questions. tListing
 * receives each entry from an Enumerate callback, can stop after a set count, and gives back
 * sorted names with "/" marking directories. CheckExists runs a table of questions through any
 * callable that takes a path plus files and directories flags, and reports each case that differs.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/FileSystem.h"

namespace ZelkorTest
{
	// Collects what an enumeration reports, optionally stopping after some entries.
	struct tListing
	{
		std::vector<Vantor3D::CFileMgr::tDirectoryEntry> entries;
		// SIZE_MAX means the callback never asks to stop.
		size_t stopAfter = SIZE_MAX;

		static bool Collect(const Vantor3D::CFileMgr::tDirectoryEntry& entry, void* pUser)
		{
			auto* pListing = static_cast<tListing*>(pUser);
			pListing->entries.push_back(entry);
			// Returns false once stopAfter entries are held. For example, with stopAfter 2 the
			// second entry makes the size 2, and 2 < 2 is false.
			return pListing->entries.size() < pListing->stopAfter;
		}

		// The names, sorted, with "/" after directories.
		std::vector<std::string> Names() const
		{
			std::vector<std::string> names;
			for (const auto& entry : entries)
				names.push_back(entry.name + (entry.isDirectory ? "/" : ""));
			std::sort(names.begin(), names.end());
			return names;
		}
	};

	// Works with any type that has Enumerate(path, callback, user pointer).
	template<class Source>
	tListing List(Source& source, const char* path)
	{
		tListing listing;
		source.Enumerate(path, tListing::Collect, &listing);
		return listing;
	}

	// One question to an Exists operation and the answer expected.
	struct tExistsCase
	{
		const char* path;
		bool files;
		bool directories;
		bool expected;
	};

	inline void CheckExists(const std::function<bool(const char*, bool, bool)>& exists,
		std::initializer_list<tExistsCase> cases)
	{
		for (const tExistsCase& c : cases)
		{
			EXPECT_EQ(exists(c.path, c.files, c.directories), c.expected)
				<< c.path << " files " << c.files << " directories " << c.directories;
		}
	}
}
