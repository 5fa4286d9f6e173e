// Decoders of the session messages clients send: whole messages, cut ones and lengths out of range.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Engine/BinaryStream.h"
#include "Server/SessionMessages.h"

using namespace Vantor3D;

namespace
{
	using Bytes = std::vector<uint8_t>;

	// Runs the callback against a writer over a growable stream and copies out every byte it
	// wrote, so a test can lay out a message field by field.
	Bytes Build(const std::function<void(CBinaryWriter&)>& write)
	{
		CUnlimitedStream stream;
		CBinaryWriter writer(&stream);
		write(writer);
		return Bytes(stream.GetData(), stream.GetData() + stream.GetLength());
	}

	// Protocol 29, version 1.2.3.4, password "pw", name "Ann", game 3.
	const Bytes kHandshake = {0x1D, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0x02, 'p', 'w', 0x03, 0x00,
		'A', 'n', 'n', 0x03};

	// Decodes the bytes as one handshake. m_eUnreadable on the result names the field that failed,
	// or is FIELD_NONE when every field read.
	tHandshakeMessage ReadHandshakeBytes(const Bytes& bytes)
	{
		CMemoryStream stream(bytes.data(), bytes.size());
		tHandshakeMessage handshake;
		ReadHandshake(&stream, handshake);
		return handshake;
	}

	// Writes a 4-byte count and then the text. The count may disagree with the text's size, which
	// builds cut and overlong messages: CountedText(6, "hello") claims six bytes but carries five.
	Bytes CountedText(uint32_t length, const std::string& text)
	{
		return Build([&](CBinaryWriter& writer) {
			writer.WriteUInt32(length);
			writer.Write(text.data(), text.size());
		});
	}

	// Returns ReadChat's result and leaves whatever it decoded in text.
	bool ReadChatBytes(const Bytes& bytes, std::string& text)
	{
		CMemoryStream stream(bytes.data(), bytes.size());
		return ReadChat(&stream, text);
	}
}

TEST(SessionMessages, AWholeHandshakeReadsEveryField)
{
	tHandshakeMessage handshake = ReadHandshakeBytes(kHandshake);
	EXPECT_EQ(handshake.m_eUnreadable, tHandshakeMessage::FIELD_NONE);
	EXPECT_EQ(handshake.m_uiProtocol, 29u);
	EXPECT_EQ(handshake.m_auiVersion[0], 1u);
	EXPECT_EQ(handshake.m_auiVersion[3], 4u);
	EXPECT_EQ(handshake.m_Password, "pw");
	EXPECT_EQ(handshake.m_Name, "Ann");
	EXPECT_EQ(handshake.m_ucGame, 3);
}

TEST(SessionMessages, AHandshakeCutShortNamesTheFieldItLacks)
{
	using eField = tHandshakeMessage::eField;
	struct tCut
	{
		size_t m_uiLength;
		eField m_eUnreadable;
	};
	// Every field must arrive whole: a number that lacks a byte is as unreadable as a missing one.
	const tCut cuts[] = {
		{0, eField::FIELD_PROTOCOL},
		{1, eField::FIELD_PROTOCOL},
		{3, eField::FIELD_PROTOCOL},
		{4, eField::FIELD_VERSION},
		{17, eField::FIELD_VERSION},
		{19, eField::FIELD_VERSION},
		{20, eField::FIELD_PASSWORD},
		{22, eField::FIELD_PASSWORD},
		{23, eField::FIELD_NAME},
		{24, eField::FIELD_NAME},
		{25, eField::FIELD_NAME},
		{27, eField::FIELD_NAME},
		{28, eField::FIELD_GAME},
	};
	// Decodes each prefix of the whole handshake. Lengths 0 to 3 fall in the 4-byte protocol, 4 to
	// 19 in the version, 20 to 22 in the password and 23 to 27 in the name; at 28 only the game is
	// missing.
	for (const tCut& cut : cuts)
	{
		tHandshakeMessage handshake =
			ReadHandshakeBytes(Bytes(kHandshake.begin(), kHandshake.begin() + static_cast<long>(cut.m_uiLength)));
		EXPECT_EQ(handshake.m_eUnreadable, cut.m_eUnreadable) << cut.m_uiLength;
		// Has must agree with m_eUnreadable: a field reported unreadable is never reported
		// present.
		EXPECT_FALSE(handshake.Has(cut.m_eUnreadable)) << cut.m_uiLength;
	}
}

TEST(SessionMessages, NameLengthsOutsideOneTo31AreUnreadable)
{
	for (uint16_t length : {0, 32, 0xFFFF})
	{
		// The first 23 bytes hold protocol, version and password, so the two bytes pushed next,
		// low byte first, are the name's length. 40 bytes of text follow, so it is the range, not
		// missing data, that rejects 0, 32 and 0xFFFF.
		Bytes bytes(kHandshake.begin(), kHandshake.begin() + 23);
		bytes.push_back(static_cast<uint8_t>(length));
		bytes.push_back(static_cast<uint8_t>(length >> 8));
		bytes.insert(bytes.end(), 40, 'x');
		EXPECT_EQ(ReadHandshakeBytes(bytes).m_eUnreadable, tHandshakeMessage::FIELD_NAME) << length;
	}
	EXPECT_TRUE(IsValidName(std::string(31, 'n')));
	// A leading zero byte makes a name invalid even when its length is in range.
	EXPECT_FALSE(IsValidName(std::string(1, '\0') + "Ann"));
	EXPECT_FALSE(IsValidName(""));
}

TEST(SessionMessages, ChatNeedsOneTo4096BytesThatAllArrivedAndDoNotStartWithZero)
{
	struct tChatCase
	{
		Bytes m_Bytes;
		bool m_bRead;
	};
	// A chat decodes when the count is 1 to 4096, every counted byte arrived and the first byte is
	// not zero; a zero later on, as in "a\0", passes. A lone byte or an empty buffer fails because
	// the 4-byte count itself is cut.
	const tChatCase cases[] = {
		{CountedText(5, "hello"), true},
		{CountedText(4096, std::string(4096, 'c')), true},
		{CountedText(2, std::string("a\0", 2)), true},
		{CountedText(0, ""), false},
		{CountedText(4097, std::string(4097, 'c')), false},
		{CountedText(6, "hello"), false},
		{CountedText(1, std::string(1, '\0')), false},
		{{0x05}, false},
		{{}, false},
	};
	for (const tChatCase& chatCase : cases)
	{
		std::string text;
		EXPECT_EQ(ReadChatBytes(chatCase.m_Bytes, text), chatCase.m_bRead) << chatCase.m_Bytes.size();
	}
	std::string text;
	ASSERT_TRUE(ReadChatBytes(CountedText(5, "hello"), text));
	EXPECT_EQ(text, "hello");
}

TEST(SessionMessages, CommandsNeedANameAndMayHaveEmptyParameters)
{
	auto read = [](const Bytes& bytes, std::string& name, std::string& parameters) {
		CMemoryStream stream(bytes.data(), bytes.size());
		return ReadCommand(&stream, name, parameters);
	};
	// A command is two counted texts back to back: the name, then the parameters.
	auto command = [](uint32_t nameLength, const std::string& name, uint32_t parametersLength,
					   const std::string& parameters) {
		Bytes bytes = CountedText(nameLength, name);
		Bytes rest = CountedText(parametersLength, parameters);
		bytes.insert(bytes.end(), rest.begin(), rest.end());
		return bytes;
	};
	std::string name;
	std::string parameters;
	ASSERT_TRUE(read(command(5, "start", 4, "race"), name, parameters));
	EXPECT_EQ(name, "start");
	EXPECT_EQ(parameters, "race");
	ASSERT_TRUE(read(command(4, "quit", 0, ""), name, parameters));
	EXPECT_EQ(parameters, "");
	// An empty name fails, as do parameters over 4096 bytes, a count of 9 over five bytes, and a
	// name with no parameters block at all. An empty parameters block is accepted.
	EXPECT_FALSE(read(command(0, "", 0, ""), name, parameters));
	EXPECT_FALSE(read(command(4, "quit", 4097, std::string(4097, 'p')), name, parameters));
	EXPECT_FALSE(read(command(4, "quit", 9, "short"), name, parameters));
	EXPECT_FALSE(read(CountedText(4, "quit"), name, parameters));
}

TEST(SessionMessages, QuitAndStreamingHaveDefaultsForMissingBytes)
{
	// Unlike the handshake, a quit reason falls back to DISCONNECT_QUIT instead of failing, both
	// with no bytes and with three of the four.
	const Bytes reason = {13, 0, 0, 0};
	CMemoryStream withReason(reason.data(), reason.size());
	EXPECT_EQ(ReadQuitReason(&withReason), 13u);
	CMemoryStream empty(reason.data(), 0);
	EXPECT_EQ(ReadQuitReason(&empty), static_cast<uint32_t>(DISCONNECT_QUIT));
	// A reason that lacks a byte is no reason.
	CMemoryStream partReason(reason.data(), 3);
	EXPECT_EQ(ReadQuitReason(&partReason), static_cast<uint32_t>(DISCONNECT_QUIT));

	const Bytes on = {7};
	CMemoryStream streamOn(on.data(), on.size());
	// A nonzero byte such as 7 turns streaming on; zero or a missing byte leaves it off.
	EXPECT_TRUE(ReadElementStreaming(&streamOn));
	const Bytes off = {0};
	CMemoryStream streamOff(off.data(), off.size());
	EXPECT_FALSE(ReadElementStreaming(&streamOff));
	CMemoryStream missing(on.data(), 0);
	EXPECT_FALSE(ReadElementStreaming(&missing));
}

TEST(SessionMessages, AKeyEventReadsItsFieldsLittleEndianAndRefusesUnknownStatesAndCuts)
{
	// down, scan code 4, key code 'a', modifiers left shift, repeat 3.
	const Bytes message = {1, 4, 0, 0, 0, 0x61, 0, 0, 0, 1, 0, 3, 0, 0, 0};
	CMemoryStream whole(message.data(), message.size());
	KeyBinds::tKeyReport report;
	ASSERT_TRUE(ReadKeyEvent(&whole, report));
	EXPECT_TRUE(report.m_bDown);
	EXPECT_EQ(report.m_uiScanCode, 4u);
	EXPECT_EQ(report.m_uiKeyCode, 0x61u);
	EXPECT_EQ(report.m_usModifiers, 1u);
	EXPECT_EQ(report.m_uiRepeat, 3u);

	Bytes released = message;
	released[0] = 0;
	CMemoryStream releasedStream(released.data(), released.size());
	ASSERT_TRUE(ReadKeyEvent(&releasedStream, report));
	EXPECT_FALSE(report.m_bDown);

	// The message is 15 bytes: one state byte, a 4-byte scan code, a 4-byte key code, 2-byte
	// modifiers and a 4-byte repeat. Each shorter prefix, the empty one included, must be refused.
	for (size_t length = 0; length < message.size(); ++length)
	{
		CMemoryStream cut(message.data(), length);
		EXPECT_FALSE(ReadKeyEvent(&cut, report)) << length;
	}
	Bytes unknownState = message;
	// States 0 and 1 read as up and down; 2 is refused.
	unknownState[0] = 2;
	CMemoryStream unknown(unknownState.data(), unknownState.size());
	EXPECT_FALSE(ReadKeyEvent(&unknown, report));
}
