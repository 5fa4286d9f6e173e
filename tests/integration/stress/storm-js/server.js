"use strict";

// A storm of legal but hostile script work: elements made, parented and destroyed inside their
// own handlers, handlers, commands and timers added and removed while they are dispatched,
// restarts from inside handlers, and every member of its elements called with hostile values.
const me = thisResource;

// The export keeps the resource alive from inside the script engine.
exportFunction("self", () => me);
exportFunction("echo", (...values) => values);

const cyclic = { list: [] };
cyclic.self = cyclic;
cyclic.list.push(cyclic);
let deep = [];
for (let i = 0; i < 300; ++i)
	deep = [deep];
const hostile = [undefined, null, false, true, 0, -1, 2 ** 31, -(2 ** 63), Infinity, NaN, 1e308, "",
	"\0x".repeat(40000), {}, [1, 2, 3], { x: 1, y: 2, z: 3 }, cyclic, deep, () => {}, Symbol("storm"),
	new ArrayBuffer(16), new Proxy({}, { get() { throw new Error("trap"); } }), me];

function random(range) {
	return Math.floor(Math.random() * (2 * range + 1)) - range;
}

// Starting and stopping are the conductor's: a storm that stopped itself would stay stopped.
const kSpared = new Set(["start", "stop", "restart"]);

// Every function and accessor along the object's prototype chain, with each hostile value as
// argument and as `this`.
function poke(object) {
	for (let proto = Object.getPrototypeOf(object); proto && proto !== Object.prototype; proto = Object.getPrototypeOf(proto)) {
		for (const name of Object.getOwnPropertyNames(proto)) {
			if (kSpared.has(name))
				continue;
			const member = Object.getOwnPropertyDescriptor(proto, name);
			for (const value of hostile) {
				for (const attempt of [
					() => member.value.call(object, value, value),
					() => member.value.call(value, object),
					() => member.set.call(object, value),
				]) {
					try {
						attempt();
					} catch (error) {
					}
				}
			}
		}
	}
}

// The game's functions with hostile arguments; whatever they make belongs to this resource.
function pokeGame() {
	for (const name of Object.getOwnPropertyNames(game)) {
		if (typeof game[name] !== "function")
			continue;
		for (const value of hostile) {
			try {
				game[name](value, value, value);
			} catch (error) {
			}
		}
	}
}

// A parent with three children, each with the destroy handler bound to it.
function family() {
	const parent = game.createObject(1337, [random(150), random(150), 3]);
	bindEventHandler("OnElementDestroy", parent, aftermath);
	for (let i = 0; i < 3; ++i) {
		const child = game.createObject(1337, [0, 0, 3]);
		child.parent = parent;
		bindEventHandler("OnElementDestroy", child, aftermath);
	}
	return parent;
}

function smash(e) {
	const parent = e.parent;
	if (!parent)
		return;
	for (const sibling of parent.children || []) {
		if (sibling !== e)
			destroyElement(sibling);
	}
}

// The first child of a family to go takes its siblings with it and leaves a new family behind,
// from inside the handler; now and then it restarts its own resource, also while that
// resource is stopping.
let busy = false;
function aftermath(event, e) {
	if (busy)
		return;
	busy = true;
	try {
		smash(e);
		collectGarbage();
		if (Math.random() < 0.2)
			family();
		if (Math.random() < 0.05)
			me.restart();
		Promise.resolve(e).then((element) => element.position);
	} finally {
		busy = false;
	}
}

// Elements on their way to a client are now and then kept away, or destroyed as they arrive.
addEventHandler("OnElementStreamIn", (event, e, client) => {
	const roll = Math.random();
	if (roll < 0.2)
		event.preventDefault();
	else if (roll < 0.3 && e.resource === me)
		destroyElement(e);
});
addEventHandler("OnElementStreamOut", (event) => {
	if (Math.random() < 0.3)
		event.preventDefault();
});

// Each round replaces the handlers of the event being dispatched, nests another dispatch of it
// and churns the world.
function onRound(event, round) {
	removeEventHandler("stress.round");
	addEventHandler("stress.round", onRound);
	addEventHandler("stress.round", () => {});
	if (round % 3 === 0)
		triggerEvent("stress.round", null, round + 1);
	const parent = family();
	const vehicle = game.createVehicle(400, [random(150), random(150), 3]);
	const ped = game.createPed(7, [random(150), random(150), 3]);
	const blip = game.createBlipAttachedTo(ped, 0, 2, 0);
	// The whole family, or its first child and with it the siblings.
	const roll = Math.random();
	if (roll < 0.3)
		destroyElement(parent);
	else if (roll < 0.6)
		destroyElement(parent.children[0] || parent);
	if (Math.random() < 0.3)
		destroyElement(vehicle);
	const victims = [game.createObject(1337, [0, 0, 3]), ped, blip];
	poke(victims[Math.floor(Math.random() * victims.length)]);
	if (round % 10 === 0) {
		poke(me);
		pokeGame();
	}
}
addEvent("stress.round");
addEventHandler("stress.round", onRound);

// A command that replaces itself while it runs and, when a client or the console typed it,
// types the other storm's command.
function command(name, parameters, client) {
	removeCommandHandler("storm-js");
	addCommandHandler("storm-js", command);
	addCommandHandler(`storm-js-${random(5)}`, command, true);
	removeCommandHandler(`storm-js-${random(5)}`);
	if (parameters !== "from-lua")
		setTimeout(consoleCommand, 0, "/storm-lua from-js");
}
addCommandHandler("storm-js", command);

// Timers that clear themselves and each other and schedule more from their callbacks.
const timers = [];
function tick() {
	for (let i = timers.length - 1; i >= 0; --i) {
		if (Math.random() < 0.5) {
			clearTimeout(timers[i]);
			timers.splice(i, 1);
		}
	}
	if (timers.length < 40)
		timers.push(setTimeout(tick, random(20) + 20));
	// Values too deep to keep are refused with an error.
	try {
		setImmediate(() => {}, cyclic);
	} catch (error) {
	}
	timers.push(setImmediate((...values) => { try { clearImmediate(timers[0] || me); } catch (error) {} }, [[1, 2]], me));
}
setInterval(tick, 0);

console.log("storm-js is raging");
