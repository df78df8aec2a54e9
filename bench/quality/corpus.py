"""The quality corpus: talkers, music and noises of two parts that share nothing.

Sources come from Debian packages (espeak-ng voices; the Czech and Dutch dialogue recordings of
fillets-ng-data-cs and -nl; the music and machine sounds of colobot-common-sounds) and from the
synthesisers in signals.py. Decoded and synthesised sources are cached in the build folder;
the mixtures themselves are made on the fly from each item's seed, so nothing large is stored.

Every item starts with LEAD_IN seconds of noise alone, then the wanted signal runs to the end.
The noise is scaled so that the wanted signal's power over its part (after the lead-in) stands
SNR dB above the noise's over the same stretch.
"""
import glob
import os
import subprocess
import zlib

import numpy as np
from scipy import signal as sps

import signals
from signals import RATE

LEAD_IN = 2.0
SNRS = (0, 5, 10, 20)
SHORT, LONG = 15.0, 45.0
NOISES = ("white", "pink", "brown", "hum", "fan", "babble", "machine")
GOAL_NOISES = NOISES[:6]  # the recorded machine noise is reported beside them
SPEECH_LEVEL = 10 ** (-26 / 20)  # active speech RMS, full scale 1
MIN_UTTERANCE = 0.4  # seconds
# Part of every cached source's name: a change to how sources are made must change it, so
# that no cache made by an older version is read.
CACHE_VERSION = 2

FILLETS = "/usr/share/games/fillets-ng/sound"
COLOBOT = "/usr/share/games/colobot"

TEXTS = {
    "en": ["The morning train was late again, so we walked along the river instead.",
           "Please put the blue folder back on the shelf before you leave the office.",
           "Nobody expected the little shop on the corner to stay open for fifty years.",
           "When the wind turned cold, the children ran home across the wet field.",
           "She counted the boxes twice and still found one more than the list said.",
           "If the bridge is closed tomorrow, take the road that goes past the old mill.",
           "A warm cup of tea and a quiet hour can fix more than you would think.",
           "The engineer checked every cable, then switched the machine on with care."],
    "de": ["Am Wochenende fahren wir mit dem Rad an den See und bleiben bis zum Abend.",
           "Der Bäcker an der Ecke backt jeden Morgen frisches Brot für das ganze Dorf.",
           "Bitte schließen Sie das Fenster, bevor der Regen in die Küche kommt.",
           "Im Herbst sammeln die Kinder Kastanien im Park hinter der alten Schule.",
           "Niemand wusste, wer den Schlüssel zuletzt in der Hand gehabt hatte.",
           "Die Straßenbahn hält heute nicht am Markt, weil dort gebaut wird."],
    "es": ["Mañana por la mañana iremos al mercado a comprar fruta y pan.",
           "El perro del vecino ladra cada vez que pasa el cartero por la calle.",
           "Cuando llegamos a la playa, el sol ya se estaba poniendo detrás del faro.",
           "Mi abuela guarda las fotos antiguas en una caja de madera muy pequeña.",
           "El tren de las ocho sale del andén tres y llega antes del mediodía.",
           "Nadie sabía que la biblioteca tenía una puerta secreta detrás del mapa."],
    "it": ["La domenica mattina andiamo sempre al mercato vicino alla piazza.",
           "Il treno per Milano parte dal secondo binario tra dieci minuti.",
           "Mia sorella ha piantato pomodori e basilico nel piccolo giardino.",
           "Quando piove, il gatto dorme tutto il giorno sopra la vecchia sedia.",
           "Il professore ha spiegato la lezione due volte, con molta pazienza.",
           "Dopo cena abbiamo fatto una lunga passeggiata lungo il fiume."],
    "pt": ["No sábado vamos visitar os avós que moram perto da serra.",
           "O autocarro das nove chegou cheio e tivemos de esperar pelo seguinte.",
           "A padaria da esquina vende o melhor pão de toda a cidade.",
           "Quando o vento sopra do mar, as janelas da casa velha tremem.",
           "Ela escreveu uma carta comprida e guardou-a na gaveta da secretária.",
           "O rio estava tão calmo que se via o reflexo das árvores na água."],
    "fr": ["Le marché du samedi attire du monde de tous les villages voisins.",
           "Nous avons pris le dernier train et nous sommes arrivés après minuit.",
           "La boulangère connaît le prénom de chaque enfant du quartier.",
           "Quand il neige, la petite route de la montagne est fermée."],
    "sv": ["Vi cyklade till sjön och badade hela eftermiddagen.",
           "Bussen var sen igen, så vi gick genom parken i stället.",
           "Min bror har byggt ett litet hus åt fåglarna i trädgården.",
           "På vintern blir det mörkt redan innan klockan fyra."],
    "ru": ["Утром мы пошли в лес за грибами и вернулись только к обеду.",
           "Поезд опоздал на час, и мы долго ждали на холодной платформе.",
           "Бабушка испекла пирог с яблоками для всей большой семьи.",
           "Зимой река замерзает, и дети катаются на коньках."],
    "hu": ["Hétvégén a barátaimmal kirándulni megyünk a hegyekbe.",
           "A vonat késett, ezért sokáig vártunk az állomáson.",
           "A nagymamám minden vasárnap finom süteményt süt.",
           "Télen a tó befagy, és a gyerekek korcsolyáznak rajta."],
    "da": ["Vi tog cyklerne med ned til stranden i det gode vejr.",
           "Toget var forsinket, så vi drak kaffe på stationen.",
           "Min nabo har en stor have med æbletræer og blomster.",
           "Om vinteren bliver det mørkt meget tidligt om eftermiddagen."],
}

# Each part: talkers of the items, talkers of the babble, music, the machine recording, seed.
# espeak talkers are (voice, text language, words per minute, pitch); fillets talkers are
# (language folder, speaker code).
PARTS = {
    "tuning": {
        "seed": 1,
        "talkers": [("espeak", ("en-us+m3", "en", 160, 45)), ("fillets", ("cs", "v")),
                    ("espeak", ("de+f2", "de", 150, 60)), ("fillets", ("cs", "m")),
                    ("espeak", ("es+m1", "es", 165, 40))],
        "long_talkers": [("fillets", ("cs", "v")), ("espeak", ("de+f2", "de", 150, 60))],
        "babble": [("espeak", ("fr-fr+m4", "fr", 170, 40)), ("espeak", ("sv+f1", "sv", 160, 55)),
                   ("espeak", ("en-us+f2", "en", 175, 60)), ("espeak", ("de+m5", "de", 165, 35)),
                   ("fillets", ("cs", "hs")), ("fillets", ("cs", "c"))],
        "music": [("colobot", "music/Constructive.ogg"), ("synth", "organ-strings"),
                  ("synth", "epiano-pluck")],
        "long_music": [("synth", "organ-long"), ("colobot", "music/Humanitarian.ogg")],
        "machine": "sounds/sound044.wav",
        "mains": 50.0,
    },
    "validation": {
        "seed": 2,
        "talkers": [("espeak", ("en-gb-x-rp+f3", "en", 155, 55)), ("fillets", ("nl", "v")),
                    ("espeak", ("it+m2", "it", 160, 45)), ("fillets", ("nl", "m")),
                    ("espeak", ("pt+f1", "pt", 150, 65))],
        "long_talkers": [("fillets", ("nl", "m")), ("espeak", ("it+m2", "it", 160, 45))],
        "babble": [("espeak", ("ru+m6", "ru", 165, 40)), ("espeak", ("hu+f4", "hu", 160, 60)),
                   ("espeak", ("da+m1", "da", 170, 45)), ("espeak", ("en-029+f5", "en", 165, 58)),
                   ("fillets", ("nl", "0")), ("fillets", ("nl", "3"))],
        "music": [("colobot", "music/Proton.ogg"), ("synth", "flute-brass"),
                  ("synth", "strings-epiano")],
        "long_music": [("synth", "brass-long"), ("colobot", "music/Infinite.ogg")],
        "machine": "sounds/sound049.wav",
        "mains": 60.0,
    },
}

# Synthetic pieces: timbres, chords (MIDI notes), seconds per chord. The long ones hold each
# chord far longer than the tracker's stationarity windows.
PIECES = {
    "organ-strings": ([signals.organ, signals.strings], [[48, 55, 64], [45, 52, 60, 67],
                                                         [41, 48, 57, 65], [43, 50, 59, 62]], 3.0),
    "epiano-pluck": ([signals.epiano, signals.pluck], [[52, 59, 64, 68], [57, 64, 69, 72],
                                                       [50, 57, 62, 66], [55, 62, 67, 71]], 1.5),
    "organ-long": ([signals.organ, signals.strings], [[43, 50, 59, 62, 67], [48, 55, 64, 67]],
                   20.0),
    "flute-brass": ([signals.flute, signals.brass], [[60, 67, 72], [58, 65, 70, 74],
                                                     [56, 63, 68, 72], [55, 62, 67, 71]], 2.5),
    "strings-epiano": ([signals.strings, signals.epiano], [[40, 47, 55, 62], [45, 52, 60, 64],
                                                           [38, 45, 53, 57]], 4.0),
    "brass-long": ([signals.brass, signals.flute], [[46, 53, 62, 65], [41, 48, 57, 60]], 22.0),
}


def _seed(*keys):
    return zlib.crc32("/".join(str(k) for k in keys).encode())


def decode(path, seconds=None):
    """Any audio file as mono float64 at RATE (sox decodes and resamples)."""
    cmd = ["sox", "-V1", path, "-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1",
           "-r", str(RATE), "-"]
    if seconds:
        cmd += ["trim", "0", str(seconds)]
    raw = subprocess.run(cmd, check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype=np.float32).astype(np.float64)


def _trim_silence(x):
    active = np.flatnonzero(np.abs(x) > 0.01 * np.max(np.abs(x)))
    return x[active[0]:active[-1] + 1] if len(active) else x


def _espeak_utterances(details, work):
    voice, language, wpm, pitch = details
    out = []
    for index, text in enumerate(TEXTS[language]):
        path = os.path.join(work, f"espeak-{voice}-{index}.wav")
        if not os.path.exists(path):
            subprocess.run(["espeak-ng", "-v", voice, "-s", str(wpm), "-p", str(pitch), "-w",
                            path, text], check=True)
        out.append(_trim_silence(decode(path)))
    return out


def _fillets_utterances(details, count=60):
    language, speaker = details
    files = sorted(glob.glob(os.path.join(FILLETS, "*", language, f"*-{speaker}-*.ogg")))
    if not files:
        raise SystemExit(f"quality: no recordings for {language}/{speaker}; "
                         "install fillets-ng-data-cs and fillets-ng-data-nl")
    order = np.random.default_rng(_seed(language, speaker)).permutation(len(files))
    out = []
    for i in order:
        x = decode(files[i])
        if len(x) >= MIN_UTTERANCE * RATE:  # a few files are empty or a mere click
            out.append(_trim_silence(x))
        if len(out) == count:
            break
    return out


def talker_track(talker, seconds, rng, work):
    """Utterances of one talker in a seeded order with pauses of 0.25-0.9 s, `seconds` long."""
    kind, details = talker
    key = os.path.join(work, f"utter{CACHE_VERSION}-{kind}-{'-'.join(map(str, details))}.npz")
    if os.path.exists(key):
        utterances = list(np.load(key, allow_pickle=False).values())
    else:
        utterances = (_espeak_utterances(details, work) if kind == "espeak"
                      else _fillets_utterances(details))
        np.savez(key, *utterances)
    n = int(seconds * RATE)
    out = np.zeros(n)
    at = 0
    order = rng.permutation(len(utterances))
    i = 0
    while at < n:
        u = utterances[order[i % len(order)]]
        u = u / (np.sqrt(np.mean(u * u)) + 1e-12)
        end = min(n, at + len(u))
        out[at:end] = u[:end - at]
        at = end + int(rng.uniform(0.25, 0.9) * RATE)
        i += 1
    return out


def music_track(source, seconds, work):
    kind, name = source
    path = os.path.join(work, f"music{CACHE_VERSION}-{kind}-{os.path.basename(name)}-{int(seconds)}.npy")
    if os.path.exists(path):
        return np.load(path)
    if kind == "colobot":
        x = decode(os.path.join(COLOBOT, name))
        # Skip a quiet intro: start where the level first comes within 20 dB of its peak.
        frames = len(x) // 4800
        level = np.sqrt(np.mean(x[:frames * 4800].reshape(frames, 4800) ** 2, axis=1))
        begin = int(np.argmax(level > 0.1 * level.max())) * 4800
        x = np.resize(x[begin:], int(seconds * RATE))
    else:
        voices, chords, hold = PIECES[name]
        x = signals.piece(np.random.default_rng(_seed(name)), seconds, voices, chords, hold)
    x = x / (np.max(np.abs(x)) + 1e-12)
    np.save(path, x.astype(np.float32))
    return x


def noise(kind, n, rng, part, work):
    cfg = PARTS[part]
    if kind == "white":
        return signals.white(rng, n)
    if kind == "pink":
        return signals.pink(rng, n)
    if kind == "brown":
        return signals.brown(rng, n)
    if kind == "hum":
        return signals.hum(rng, n, cfg["mains"])
    if kind == "fan":
        return signals.fan(rng, n)
    if kind == "babble":
        tracks = [talker_track(t, n / RATE + 5, np.random.default_rng(rng.integers(1 << 31)), work)
                  for t in cfg["babble"]]
        return signals.babble(rng, n, tracks)
    if kind == "machine":
        rec = decode(os.path.join(COLOBOT, cfg["machine"]))
        b, a = sps.butter(2, 30 / (RATE / 2), btype="high")  # no DC offset of the 8-bit era
        return signals.looped(rng, n, sps.lfilter(b, a, rec))
    raise ValueError(kind)


def items(part):
    """The item list of a part: dicts with id, kind (speech or music), source, noise, snr,
    seconds. The lists are fixed; a seed per item makes its noise realisation."""
    cfg = PARTS[part]
    out = []
    for kind, sources, seconds in (("speech", cfg["talkers"], SHORT),
                                   ("speech", cfg["long_talkers"], LONG),
                                   ("music", cfg["music"], SHORT),
                                   ("music", cfg["long_music"], LONG)):
        for si, source in enumerate(sources):
            for nz in NOISES:
                for snr in SNRS:
                    out.append({"id": f"{part}/{kind}{int(seconds)}/{si}/{nz}/{snr}",
                                "part": part, "kind": kind, "source": source, "noise": nz,
                                "snr": snr, "seconds": seconds})
    return out


def mixture(item, work):
    """(clean, noisy) float64 at full scale 1 for one item; the wanted signal starts after the
    lead-in. The mixture is scaled to peak at most 0.9 (the clean signal with it)."""
    rng = np.random.default_rng(_seed(item["id"], PARTS[item["part"]]["seed"]))
    n = int(item["seconds"] * RATE)
    lead = int(LEAD_IN * RATE)
    clean = np.zeros(n)
    if item["kind"] == "speech":
        wanted = talker_track(item["source"], item["seconds"] - LEAD_IN, rng, work)
    else:
        track = music_track(item["source"], LONG, work)
        wanted = track[:n - lead]
    active = wanted[np.abs(wanted) > 1e-4 * np.max(np.abs(wanted))]
    wanted = wanted * SPEECH_LEVEL / np.sqrt(np.mean(active * active))
    clean[lead:lead + len(wanted)] = wanted[:n - lead]
    nz = noise(item["noise"], n, rng, item["part"], work)
    signal_power = np.mean(clean[lead:] ** 2)
    noise_power = np.mean(nz[lead:] ** 2)
    nz *= np.sqrt(signal_power / noise_power / 10 ** (item["snr"] / 10))
    noisy = clean + nz
    peak = np.max(np.abs(noisy))
    if peak > 0.9:
        clean *= 0.9 / peak
        noisy *= 0.9 / peak
    return clean, noisy
