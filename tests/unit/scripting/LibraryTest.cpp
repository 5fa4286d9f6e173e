/*
 * Runs each library check as both a JavaScript and a Lua snippet, and requires both to record the
 * same texts in the same order. Check runs the JS snippet inside a block and then runs the Lua
 * snippet. JSError and LuaError wrap a call so that the recorded text is its error message, or 'no
 * error' when it succeeds. The checks cover colour packing, point-in-polygon tests, vector and
 * matrix arithmetic, little-endian streams, text readers, reflection and garbage collection across
 * engines.
 */
#include "support/ScriptingTestSupport.h"

namespace ScriptingTest
{
	using Texts = std::vector<std::string>;

	// The same check written in both languages must record the same values.
	struct tCase
	{
		const char* js;
		const char* lua;
		// The texts each language must record, compared as a whole list in record order.
		Texts expected;
	};

	class CLibraryTest : public CScriptingFixture
	{
	protected:
		// Each failed expectation names the snippet that produced it, so a mismatch shows which
		// language differs.
		void Check(const std::vector<tCase>& cases)
		{
			for (const tCase& test : cases)
			{
				// A block keeps each snippet's declarations to itself.
				EXPECT_EQ(RecordJS(std::string("{ ") + test.js + " }"), test.expected) << test.js;
				EXPECT_EQ(RecordLua(test.lua), test.expected) << test.lua;
			}
		}
	};

	// What a failing call says in each language, without Lua's position prefix.
	std::string JSError(const std::string& call)
	{
		// On success the snippet records 'no error'; otherwise it records the message of what was
		// thrown.
		return "try { " + call + "; test.record('no error') } catch (e) { test.record(e.message) }";
	}

	std::string LuaError(const std::string& call)
	{
		// pcall catches the error, and gsub strips a prefix such as [string "x"]:1: so that both
		// languages compare bare messages. The extra parentheses keep only gsub's first result,
		// the string, and drop its match count.
		return "local ok, e = pcall(function() " + call +
			R"( end) test.record(ok and 'no error' or (tostring(e):gsub('^%[string "[^"]*"%]:%d+: ', ''))))";
	}

	TEST_F(CLibraryTest, ToColourPacksAlphaRedGreenBlue)
	{
		// Alpha defaults to 255 and sits in the top byte, so results are signed 32-bit: 255, 0, 0
		// gives 0xFFFF0000 = -65536; 1, 2, 3, 0 gives 0x00010203 = 66051; alpha 128 alone gives
		// 0x80000000 = -2147483648. Red 263 keeps only its low byte, 7, and 7 * 65536 = 458752.
		// The .c_str() pointers taken from temporary strings last until the Check call ends.
		Check({
			{"test.record(toColour(255, 0, 0), toColour(1, 2, 3, 0), toColour(0, 0, 0, 128), toColour(256 + 7, 0, 0, 0))",
				"test.record(toColour(255, 0, 0), toColour(1, 2, 3, 0), toColour(0, 0, 0, 128), toColour(256 + 7, 0, 0, 0))",
				{"-65536", "66051", "-2147483648", "458752"}},
			{JSError("toColour(1, 2)").c_str(), LuaError("toColour(1, 2)").c_str(), {"Expected integer for argument 3"}},
		});
	}

	TEST_F(CLibraryTest, InPolyCountsEdgeCrossings)
	{
		// (1, 1) lies inside the 2-by-2 square and (3, 1) outside it, while a polygon of a single
		// point contains nothing.
		std::string square = "[0, 0], [2, 0], [2, 2], [0, 2]";
		std::string luaSquare = "{0, 0}, {2, 0}, {2, 2}, {0, 2}";
		// A polygon of 129 points is over the limit, so the call raises an error instead of giving
		// a result.
		std::string manyJS = "const p = []; for (let i = 0; i < 129; ++i) p.push([i, 0]); inPoly([1, 1], ...p)";
		std::string manyLua = "local p = {} for i = 1, 129 do p[i] = {i, 0} end inPoly({1, 1}, table.unpack(p))";
		Check({
			{("test.record(inPoly([1, 1], " + square + "), inPoly(new Vec2(3, 1), " + square + "), inPoly([1, 1], [0, 0]))")
					.c_str(),
				("test.record(inPoly({1, 1}, " + luaSquare + "), inPoly(Vec2(3, 1), " + luaSquare +
					"), inPoly({1, 1}, {0, 0}))")
					.c_str(),
				{"true", "false", "false"}},
			{JSError(manyJS).c_str(), LuaError(manyLua).c_str(), {"Too many points"}},
			{JSError("inPoly([1, 1], [1, 2, 3])").c_str(), LuaError("inPoly({1, 1}, {1, 2, 3})").c_str(),
				{"Expected Vector2D for argument 2"}},
		});
	}

	// Results are single precision, so 0.6 and 0.8 are recorded as 0.600000024 and 0.800000012.
	// normalise returns the length before scaling: 5 for (3, 4, 0), and 0 for the zero vector,
	// after which the length reads 1.
	TEST_F(CLibraryTest, VectorsComputeInSinglePrecision)
	{
		// The cross product of the x and y axes is the z axis, |(1, 2, 2)| = 3, the dot product is
		// 4 + 10 + 18 = 32, and the distance from the origin to (0, 3, 4) is 5.
		Check({
			{"const a = new Vec2(0, 0); const b = [10, 0];"
			 "const r = [a.interpolate(b, 2), a.extrapolate(b, 2), a.interpolate(b, -0.5)];"
			 "test.record(r[0].x, r[1].x, r[2].x, r[2].y)",
				"local a = Vec2(0, 0) local b = {10, 0}"
				"test.record(a:interpolate(b, 2).x, a:extrapolate(b, 2).x, a:interpolate(b, -0.5).x, a:interpolate(b, -0.5).y)",
				{"10", "20", "-5", "0"}},
			{"const v = new Vec3(3, 4, 0); test.record(v.normalise(), v.x, v.y, new Vec3().normalise(), v.length)",
				"local v = Vec3(3, 4, 0) test.record(v:normalise(), v.x, v.y, Vec3():normalise(), v.length)",
				{"5", "0.600000024", "0.800000012", "0", "1"}},
			{"const c = new Vec3(1, 0, 0).crossProduct([0, 1, 0]); test.record(c.x, c.y, c.z, new Vec3(1, 2, 2).length,"
			 "new Vec3(1, 2, 3).dotProduct(new Vec3(4, 5, 6)), new Vec3(0, 0, 0).distance([0, 3, 4]))",
				"local c = Vec3(1, 0, 0):crossProduct({0, 1, 0}) test.record(c.x, c.y, c.z, Vec3(1, 2, 2).length,"
				"Vec3(1, 2, 3):dotProduct(Vec3(4, 5, 6)), Vec3(0, 0, 0):distance({0, 3, 4}))",
				{"0", "0", "1", "3", "32", "5"}},
			{"const v = new Vec3(); v.x = 1.5; v[1] = 2; test.record(v.x, v.y, reflection.tostring(v))",
				"local v = Vec3() v.x = 1.5 v.y = 2 test.record(v.x, v.y, tostring(v))",
				{"1.5", "2", "X: 1.500 Y: 2.000 Z: 0.000"}},
			{JSError("new Vec3(1, 2, 3).dotProduct([1, 2])").c_str(), LuaError("Vec3(1, 2, 3):dotProduct({1, 2})").c_str(),
				{"Expected Vector3D for argument 1"}},
			{JSError("new Vec3('a')").c_str(), LuaError("Vec3('a')").c_str(), {"Expected number for argument 1"}},
		});
		// tostring prints each component with three decimals.
		EXPECT_EQ(RecordLua("test.record(tostring(Vec3(1, 2, 3)), tostring(Vec2(0.5, -1)))"),
			(Texts{"X: 1.000 Y: 2.000 Z: 3.000", "X: 0.500 Y: -1.000"}));
	}

	// A scale of 2 on three axes has determinant 8; setInverse returns 0.125, which is 1/8, and
	// fills the diagonal with 0.5 while m44 stays 1. Index 5 of the sixteen elements is the second
	// diagonal element. A matrix with every element zero has no inverse, so setInverse gives nil.
	TEST_F(CLibraryTest, MatricesInvertMultiplyAndTransform)
	{
		// setMultiply(r, t) applies the rotation first: (1, 0, 0) turns about Z to (0, 1, 0), then
		// moves by (1, 2, 3) to (1, 3, 3), and rounding hides the rotation's float error. The
		// translation sits in row 3, counted from 0, and in m41 to m43. Two translations by 1 make
		// m41 = 2, and indexes 16 and -1 are out of range.
		Check({
			{"const s = new Matrix4x4(); s.setScale([2, 2, 2]); const m = new Matrix4x4();"
			 "test.record(m.setInverse(s), m.m11, m.getElement(5), m.m33, m.m44)",
				"local s = Matrix4x4() s:setScale({2, 2, 2}) local m = Matrix4x4()"
				"test.record(m:setInverse(s), m.m11, m:getElement(5), m.m33, m.m44)",
				{"0.125", "0.5", "0.5", "0.5", "1"}},
			{"const z = new Matrix4x4(); z.setScale([0, 0, 0]); z.m44 = 0; test.record(new Matrix4x4().setInverse(z))",
				"local z = Matrix4x4() z:setScale({0, 0, 0}) z.m44 = 0 test.record(Matrix4x4():setInverse(z))", {"nil"}},
			{"const t = new Matrix4x4(); t.setTranslate([1, 2, 3]); const r = new Matrix4x4(); r.setRotateZ(Math.PI / 2);"
			 "const m = new Matrix4x4(); m.setMultiply(r, t); const p = m.transformCoordinate([1, 0, 0]);"
			 "const row = t.getVector3(3); test.record(Math.round(p.x), Math.round(p.y), p.z, row.z, t.m42)",
				"local t = Matrix4x4() t:setTranslate({1, 2, 3}) local r = Matrix4x4() r:setRotateZ(math.pi / 2)"
				"local m = Matrix4x4() m:setMultiply(r, t) local p = m:transformCoordinate({1, 0, 0})"
				"local row = t:getVector3(3) test.record(math.floor(p.x + 0.5), math.floor(p.y + 0.5), p.z, row.z, t.m42)",
				{"1", "3", "3", "3", "2"}},
			{"const m = new Matrix4x4(); const t = new Matrix4x4(); t.setTranslate([1, 0, 0]); m.multiply(t, t);"
			 "m.setElement(0, 9); test.record(m.m41, m.getElement(0))",
				"local m = Matrix4x4() local t = Matrix4x4() t:setTranslate({1, 0, 0}) m:multiply(t, t)"
				"m:setElement(0, 9) test.record(m.m41, m:getElement(0))",
				{"2", "9"}},
			{JSError("new Matrix4x4().getElement(16)").c_str(), LuaError("Matrix4x4():getElement(16)").c_str(),
				{"invalid index"}},
			{JSError("new Matrix4x4().getVector3(-1)").c_str(), LuaError("Matrix4x4():getVector3(-1)").c_str(),
				{"invalid index"}},
			{JSError("new Matrix4x4().multiply()").c_str(), LuaError("Matrix4x4():multiply()").c_str(),
				{"Expected Matrix4x4 for argument 1"}},
		});
	}

	// The bytes 01 00 00 80, read little-endian, form 0x80000001, which is recorded as the signed
	// value -2147483647, and 0xfe read as Int8 is -2. readString reads a one-byte length, 2 for
	// 'hi', so position lands on 3 and readBytes(4) takes 'rest'. readLine drops the CRLF and
	// gives nil at the end.
	TEST_F(CLibraryTest, StreamsReadAndWriteLittleEndianValues)
	{
		// The written sizes add up to 35 bytes: 4 + 4 + 1 + 4 + 8 for the numbers, 3 for 'hé' (é
		// is two bytes in UTF-8) plus its one-byte length, 8 for the Int64 and 2 for 'ab'. Each
		// write moves position to the end, so position also reads 35.
		Check({
			{"const s = test.stream(); s.writeInt32(-2); s.writeUInt32(2147483648); s.writeInt8(300); s.writeFloat(1.5);"
			 "s.writeDouble(0.25); s.writeString('hé'); s.writeInt64(3000000000); s.writeBytes('ab');"
			 "test.record(s.length, s.position);"
			 "const r = test.stream(); r.writeBytes(new ArrayBuffer(0)); test.record(r.length);",
				"local s = test.stream() s:writeInt32(-2) s:writeUInt32(2147483648) s:writeInt8(300) s:writeFloat(1.5)"
				"s:writeDouble(0.25) s:writeString('hé') s:writeInt64(3000000000) s:writeBytes('ab')"
				"test.record(s.length, s.position)"
				"local r = test.stream() test.record(r.length)",
				{"35", "35", "0"}},
			{"const s = test.stream(new Uint8Array([1, 0, 0, 0x80, 0xfe]).buffer); test.record(s.readUInt32(), s.readInt8());",
				"local s = test.stream('\\x01\\x00\\x00\\x80\\xfe') test.record(s:readUInt32(), s:readInt8())",
				{"-2147483647", "-2"}},
			{"const s = test.stream('\\x02hi' + 'rest'); test.record(s.readString(), s.position);"
			 "test.record(s.readBytes(4).byteLength)",
				"local s = test.stream('\\x02hi' .. 'rest') test.record(s:readString(), s.position, #s:readBytes(4))",
				{"hi", "3", "4"}},
			{"const s = test.stream('one\\r\\ntwo'); test.record(s.readLine(), s.readLine(), s.readLine())",
				"local s = test.stream('one\\r\\ntwo') test.record(s:readLine(), s:readLine(), s:readLine())",
				{"one", "two", "nil"}},
		});
	}

	TEST_F(CLibraryTest, StreamsReportClosedShortAndBadInput)
	{
		// A closed stream refuses reads, a second close and length. Reading past the end fails,
		// and so does a string whose length byte promises 5 bytes when only 2 follow.
		Check({
			{JSError("const s = test.stream('abc'); s.close(); s.readInt8()").c_str(),
				LuaError("local s = test.stream('abc') s:close() s:readInt8()").c_str(), {"stream closed"}},
			{JSError("const s = test.stream(); s.close(); s.close()").c_str(),
				LuaError("local s = test.stream() s:close() s:close()").c_str(), {"stream already closed"}},
			{JSError("const s = test.stream(); s.close(); s.length").c_str(),
				LuaError("local s = test.stream() s:close() return s.length").c_str(), {"stream already closed"}},
			{JSError("test.stream('ab').readInt32()").c_str(), LuaError("test.stream('ab'):readInt32()").c_str(),
				{"unable to read"}},
			{JSError("test.stream('ab').readBytes(2000000000)").c_str(),
				LuaError("test.stream('ab'):readBytes(2000000000)").c_str(), {"unable to read"}},
			{JSError("test.stream('\\x05ab').readString()").c_str(),
				LuaError("test.stream('\\x05ab'):readString()").c_str(), {"unable to read string"}},
			{JSError("test.stream().writeBytes(5)").c_str(), LuaError("test.stream():writeBytes(5)").c_str(),
				{"Expected bytes for argument 1"}},
			{JSError("test.stream().writeInt16()").c_str(), LuaError("test.stream():writeInt16()").c_str(),
				{"Expected integer for argument 1"}},
			{JSError("test.stream().writeString(1)").c_str(), LuaError("test.stream():writeString(1)").c_str(),
				{"Expected string for argument 1"}},
		});
		// Lua words its receiver-check message differently from JS, so these two checks stay
		// outside Check.
		EXPECT_EQ(RecordLua(LuaError("test.stream().readInt8(Vec3())")), Texts{"Stream expected for 'this'"});
		EXPECT_EQ(RecordJS(JSError("test.stream().readInt8.call(new Vec3())")),
			Texts{"'readInt8' called on an object that does not implement interface Stream."});
	}

	TEST_F(CLibraryTest, ForgottenStreamsAreClosedWhenCollected)
	{
		// The script never closes the stream; collection closes it and logs a warning.
		EXPECT_TRUE(RunLua("test.stream('x') collectgarbage()"));
		EXPECT_TRUE(Logged("Script stream closed via garbage collection!"));
	}

	// A closed reader, an argument that is not a stream, and a stream that was already closed each
	// raise their own message.
	TEST_F(CLibraryTest, TextReadersDecodeTheirStream)
	{
		// The UTF-8 byte order mark is skipped, and readCharacter returns code points: 104 for h
		// and 233 for the two-byte é. That leaves the empty rest of the first line for readLine,
		// then 'next', then nil. loadText still records the whole text after the mark, whatever
		// was read before.
		Check({
			{"const bytes = new Uint8Array([0xef, 0xbb, 0xbf, 0x68, 0xc3, 0xa9, 0x0a, 0x6e, 0x65, 0x78, 0x74]);"
			 "const r = new TextReader(test.stream(bytes.buffer)); test.record(r.readCharacter(),"
			 "r.readCharacter(), r.readLine(), r.readLine(), r.readLine(), r.loadText())",
				"local r = TextReader(test.stream('\\xef\\xbb\\xbfh\\xc3\\xa9\\nnext')) test.record(r:readCharacter(),"
				"r:readCharacter(), r:readLine(), r:readLine(), r:readLine(), r:loadText())",
				{"104", "233", "", "next", "nil", "hé\nnext"}},
			{JSError("const r = new TextReader(test.stream('x')); r.close(); r.readLine()").c_str(),
				LuaError("local r = TextReader(test.stream('x')) r:close() r:readLine()").c_str(),
				{"TextReader is closed"}},
			{JSError("new TextReader(5)").c_str(), LuaError("TextReader(5)").c_str(), {"Expected Stream for argument 1"}},
			{JSError("const s = test.stream('x'); s.close(); new TextReader(s)").c_str(),
				LuaError("local s = test.stream('x') s:close() TextReader(s)").c_str(), {"Stream closed"}},
		});
	}

	TEST_F(CLibraryTest, ReflectionClonesMovesAndDescribesObjects)
	{
		// The clone is a separate Vec3, so setting its x to 9 leaves the original at 1. Thing
		// objects support none of clone, move or tostring; move needs a second object and refuses
		// moving an object onto itself, and reflection.call accepts only functions.
		Check({
			{"const v = new Vec3(1, 2, 3); const c = reflection.clone(v); c.x = 9; test.record(v.x, c.x, c instanceof Vec3,"
			 "reflection.tostring(v))",
				"local v = Vec3(1, 2, 3) local c = reflection.clone(v) c.x = 9 test.record(v.x, c.x, c:is_a(Vec3),"
				"reflection.tostring(v))",
				{"1", "9", "true", "X: 1.000 Y: 2.000 Z: 3.000"}},
			{JSError("reflection.clone(test.makeThing())").c_str(), LuaError("reflection.clone(test.makeThing())").c_str(),
				{"Class is not cloneable"}},
			{JSError("reflection.clone()").c_str(), LuaError("reflection.clone()").c_str(),
				{"Expected Object for argument 1"}},
			{JSError("reflection.move(test.makeThing())").c_str(), LuaError("reflection.move(test.makeThing())").c_str(),
				{"Expected Object for argument 2"}},
			{JSError("const t = test.makeThing(); reflection.move(t, t)").c_str(),
				LuaError("local t = test.makeThing() reflection.move(t, t)").c_str(), {"Cannot move to same place"}},
			{JSError("reflection.move(test.makeThing(), test.makeThing())").c_str(),
				LuaError("reflection.move(test.makeThing(), test.makeThing())").c_str(), {"Class is not movable"}},
			{JSError("reflection.tostring(test.makeThing())").c_str(),
				LuaError("reflection.tostring(test.makeThing())").c_str(), {"Class doesn't implement ToString"}},
			{JSError("reflection.call(5)").c_str(), LuaError("reflection.call(5)").c_str(),
				{"Expected Function for argument 1"}},
		});
	}

	TEST_F(CLibraryTest, CollectAllGarbageRunsEveryEngine)
	{
		// Each engine makes and drops one Thing, and a single collectAllGarbage call from Lua
		// collects in both engines, so both Things are destroyed.
		EXPECT_TRUE(RunJS("globalThis.held = test.makeThing(); held = null;"));
		EXPECT_TRUE(RunLua("held = test.makeThing() held = nil"));
		EXPECT_TRUE(RunLua("collectAllGarbage()"));
		EXPECT_EQ(m_iThingsDestroyed, 2);
	}
}
