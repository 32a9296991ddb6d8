-- A database whose definitions name it, and name a second database whose
-- name starts with its own ({other} is {db} and more): views, routines, a
-- trigger and an event reaching their own tables as {db}.t and `{db}`.`t`
-- and the other's as {other}.t, under ANSI_QUOTES too; a table, a column
-- and an alias that bear the database's name; strings and comments that
-- hold it.
CREATE DATABASE {other};
CREATE TABLE {other}.kur (id INT PRIMARY KEY, oran DECIMAL(6,2));
INSERT INTO {other}.kur VALUES (1, 32.50), (2, 35.25);

CREATE DATABASE {db} CHARACTER SET utf8mb4 COLLATE utf8mb4_turkish_ci;
USE {db};

CREATE TABLE cari (id INT PRIMARY KEY, ad VARCHAR(40), kur_id INT);
CREATE TABLE {db} (id INT PRIMARY KEY, {db} INT);
CREATE TABLE log (n INT AUTO_INCREMENT PRIMARY KEY, m VARCHAR(200));
INSERT INTO {db}.cari VALUES (1, 'Ayşe', 1), (2, 'Şükrü', 2);
INSERT INTO `{db}`.`{db}` VALUES (1, 7);

CREATE VIEW v_cari AS SELECT c.id, c.ad, k.oran FROM {db}.cari c JOIN {other}.kur k ON k.id = c.kur_id;
CREATE VIEW v_ad AS SELECT {db}.{db} AS deger, {db}.{db}.id FROM {db}.{db} AS {db};

DELIMITER $$
CREATE FUNCTION {db}.kur_of(p INT) RETURNS DECIMAL(6,2) READS SQL DATA
  -- {db}.cari in a comment, '{db}.cari' in a string
  RETURN (SELECT k.oran FROM {db}.cari c JOIN {other}.kur k ON k.id = c.kur_id WHERE c.id = p)$$

CREATE PROCEDURE {db}.yaz(IN p INT)
BEGIN
  INSERT INTO {db}.log (m) SELECT CONCAT(ad, ' ', {db}.kur_of(p), ' {db}.cari') FROM `{db}`.cari WHERE id = p;
  UPDATE `{db}`.`{db}` SET `{db}` = `{db}` + 1;
END$$

CREATE TRIGGER {db}.cari_ekle AFTER INSERT ON {db}.cari FOR EACH ROW
  INSERT INTO {db}.log (m) VALUES (CONCAT('yeni ', NEW.ad, ' ', (SELECT oran FROM {other}.kur WHERE id = NEW.kur_id)))$$

CREATE EVENT {db}.temizle ON SCHEDULE EVERY 1 DAY STARTS '2030-01-01 00:00:00' DISABLE
  DO DELETE FROM {db}.log WHERE n < (SELECT MAX(n) FROM `{db}`.log) - 100$$
DELIMITER ;

SET sql_mode = 'ANSI_QUOTES';
CREATE VIEW "v_ansi" AS SELECT "id" FROM "{db}"."cari";
CREATE PROCEDURE "{db}"."ansi_oku"() SELECT "ad" FROM "{db}"."cari" ORDER BY "id";
SET sql_mode = DEFAULT;
