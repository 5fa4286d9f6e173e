/*
 * Checks the bcrypt routine against published vectors, and the stored password form built on it: a
 * leading "b" followed by a bcrypt string. HashPassword writes that form and VerifyPassword checks
 * a password against it. Malformed stored forms, wrong passwords, null input and the empty stored
 * form are all expected to verify false. Two hashes of one password differ, yet both verify.
 */
#include <gtest/gtest.h>

#include <string>

#include "Engine/Password.h"

using namespace Vantor3D;

namespace
{
	// A published bcrypt test vector (cost 5), in the stored form.
	const char* const kStoredUU = "b$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";
}

TEST(BCrypt, PublishedVectors)
{
	struct Vector
	{
		const char* password;
		const char* expected;
	};
	// Each entry pairs a password with the complete bcrypt output expected for it.
	const Vector vectors[] = {
		{"U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
		{"U*U*", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.VGOzA784oUp/Z0DY336zx7pLYAy0lwK"},
		{"U*U*U", "$2a$05$XXXXXXXXXXXXXXXXXXXXXOAcXxm9kjPGEMsLznoKqmqw7tc8WCx4a"},
		{"", "$2a$06$DCq7YPn5Rq63x1Lad4cll.TV4S6ytwfsfvkgY8jIucDrjc8deX1s."},
		{"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789chars after 72 are ignored",
			"$2a$05$abcdefghijklmnopqrstuu5s2v8.iXieOjg/.AySBTTZIIVFJeBui"},
	};
	for (const Vector& vector : vectors)
	{
		// The first 29 characters of the output are the setting: "$2a$" (4), a two-digit cost (2),
		// "$" (1) and the 22-character salt.
		std::string setting(vector.expected, 29);
		std::string out;
		// The password is streamed so that a failing vector is identified.
		ASSERT_TRUE(BCrypt::bcrypt(vector.password, setting.c_str(), out)) << vector.password;
		EXPECT_EQ(out, vector.expected);
	}
}

TEST(BCrypt, RefusedSettingGivesFalse)
{
	std::string out = "stale";
	// The setting's prefix is not one that bcrypt accepts. The call returns false and clears out,
	// so the "stale" text is not left behind.
	EXPECT_FALSE(BCrypt::bcrypt("x", "$9z$05$CCCCCCCCCCCCCCCCCCCCC.", out));
	EXPECT_TRUE(out.empty());
}

TEST(VerifyPassword, PublishedVectorVerifiesAndWrongPasswordsDoNot)
{
	// kStoredUU is the first published vector with the "b" prefix, so verification must recompute
	// that exact output.
	EXPECT_TRUE(VerifyPassword("U*U", kStoredUU));
	EXPECT_FALSE(VerifyPassword("U*U*", kStoredUU));
	// Only the case differs, and that is enough to fail.
	EXPECT_FALSE(VerifyPassword("u*u", kStoredUU));
	EXPECT_FALSE(VerifyPassword("", kStoredUU));
}

TEST(VerifyPassword, MalformedStoredFormsAreFalse)
{
	const char* const cases[] = {
		"",
		"b",
		"b$",
		// no leading "b"
		"$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
		"B$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
		// major version above 2
		"b$3a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
		// minor letter other than "a"
		"b$2q$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
		// cost: one digit, not digits, above 31
		"b$2a$5$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
		"b$2a$0x$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
		"b$2a$32$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
		"b$2a$99$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
		// missing "$" after the cost
		"b$2a$05CCCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
		// salt shorter than 22 characters
		"b$2a$05$CCCCCCCCCCCCCCCCCCCC",
		// the hash cut short, lengthened or altered
		"b$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOe",
		"b$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeWW",
		"b$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeX",
	};
	// Each malformed form must verify false for the very password that matches the well-formed
	// one; the streamed text names the failing case.
	for (const char* stored : cases)
		EXPECT_FALSE(VerifyPassword("U*U", stored)) << stored;
	// A null stored pointer is accepted and gives false.
	EXPECT_FALSE(VerifyPassword("U*U", nullptr));
}

TEST(HashPassword, StoredFormIsBcryptWithCost10)
{
	std::string stored;
	ASSERT_TRUE(HashPassword("hunter2", stored));
	// 61 characters: 1 for "b" and 60 for the bcrypt string (29 of setting plus 31 of hash).
	EXPECT_EQ(stored.size(), 61u);
	// The first 8 characters fix the "2a" version and cost 10.
	EXPECT_EQ(stored.compare(0, 8, "b$2a$10$"), 0) << stored;
	EXPECT_TRUE(VerifyPassword("hunter2", stored.c_str()));
	EXPECT_FALSE(VerifyPassword("hunter3", stored.c_str()));
}

TEST(HashPassword, TwoStoresDifferAndBothVerify)
{
	std::string first;
	std::string second;
	ASSERT_TRUE(HashPassword("letmein", first));
	ASSERT_TRUE(HashPassword("letmein", second));
	// bcrypt gives the same output for the same password and salt, so differing strings show that
	// each hash got its own salt.
	EXPECT_NE(first, second);
	EXPECT_TRUE(VerifyPassword("letmein", first.c_str()));
	EXPECT_TRUE(VerifyPassword("letmein", second.c_str()));
}

TEST(HashPassword, EmptyPasswordIsStoredAsNoPassword)
{
	std::string stored = "stale";
	// An empty password succeeds but stores an empty string. Nothing verifies against that string,
	// not even the empty password.
	EXPECT_TRUE(HashPassword("", stored));
	EXPECT_TRUE(stored.empty());
	EXPECT_FALSE(VerifyPassword("", stored.c_str()));
}
